# Checks one layer's includes: every `#include "<folder>/..."` of a file in FOLDER (not its
# subfolders, which are layers of their own) must name FOLDER itself or one of the folders in
# ALLOWED (comma-separated). Any other project folder is a layer above or beside it, and the
# build stops with the files and lines that reach it. Writes STAMP when the layer is clean.
#
#   cmake -DSOURCE_DIR=... -DFOLDER=core -DALLOWED=platform,settings -DLAYERS=... -DSTAMP=...
#         -P CheckLayering.cmake
#
# LAYERS lists (comma-separated) every folder that is a layer, nested ones ("ui/dialogs") too,
# so that an include of "ui/dialogs/X.h" is told from one of "ui/X.h".
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" allowed "${ALLOWED}")
string(REPLACE "," ";" layers "${LAYERS}")
list(APPEND allowed "${FOLDER}")
# The deepest layer a path in the project lies in, or nothing.
function(layer_of path result)
    set(best "")
    foreach(layer IN LISTS layers)
        string(LENGTH "${layer}" length)
        string(LENGTH "${best}" best_length)
        string(FIND "${path}" "${layer}/" at)
        if(at EQUAL 0 AND length GREATER best_length)
            set(best "${layer}")
        endif()
    endforeach()
    set(${result} "${best}" PARENT_SCOPE)
endfunction()

file(GLOB files "${SOURCE_DIR}/${FOLDER}/*.h" "${SOURCE_DIR}/${FOLDER}/*.cpp")
set(violations "")
foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
        layer_of("${included}" layer)
        if(layer STREQUAL "" OR layer IN_LIST allowed)
            continue()
        endif()
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        string(APPEND violations "  ${shown}: #include \"${included}\" (${layer}/)\n")
    endforeach()
endforeach()
if(NOT violations STREQUAL "")
    if(ALLOWED STREQUAL "")
        set(may "only its own headers")
    else()
        string(REPLACE "," ", " shown_allowed "${ALLOWED}")
        set(may "only its own headers and those of ${shown_allowed}")
    endif()
    message(FATAL_ERROR "${FOLDER}/ is a layer that may include ${may}:\n${violations}")
endif()
file(TOUCH "${STAMP}")
