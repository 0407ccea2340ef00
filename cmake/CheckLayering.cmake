# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the includes of one layer's files: every include that names a file of the project must
# name a file of the layer's own or of a layer it uses. Any other layer is above or beside
# it, and the build stops with the files and includes that reach it. Writes STAMP when the layer
# is clean. INPUT is written by dustra_layers() (Layering.cmake) and sets `layers` (every layer,
# to tell which one a header lies in), `layer`, `uses` and `files` (the layer's files).
#
#   cmake -DSOURCE_DIR=... -DINPUT=.../layering/core.cmake -DSTAMP=... -P CheckLayering.cmake
#
# An include names a project file when it resolves into SOURCE_DIR, the way the compiler finds
# it through the include folder every target has (the project root):
#   <core/X.h>                  the project root's core/X.h
#   "../commands/X.h" "./X.h"   the including file's folder, then the relative path
#   "X.h" "dialogs/X.h"         the including file's folder if the file is there, else the root
# Includes that resolve outside the project (system headers, files generated into the build
# folder under a name that is no layer, such as dustra/BuildSettings.h) are not checked.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/LayeringRules.cmake)
include(${INPUT})

# The file an include names, relative to SOURCE_DIR, or empty when it lies outside the project.
function(included_project_file includer bracket name result)
    cmake_path(GET includer PARENT_PATH folder)
    if(IS_ABSOLUTE "${name}")
        set(path "${name}")
    elseif(NOT bracket AND (name MATCHES "^\\.\\.?/" OR EXISTS "${folder}/${name}"))
        set(path "${folder}/${name}")
    else()
        set(path "${SOURCE_DIR}/${name}")
    endif()
    cmake_path(NORMAL_PATH path)
    cmake_path(IS_PREFIX SOURCE_DIR "${path}" NORMALIZE inside)
    if(NOT inside)
        set(${result} "" PARENT_SCOPE)
        return()
    endif()
    file(RELATIVE_PATH relative "${SOURCE_DIR}" "${path}")
    set(${result} "${relative}" PARENT_SCOPE)
endfunction()

set(include_pattern "^[ \t]*#[ \t]*include(_next)?[ \t]*(<([^>]+)>|\"([^\"]+)\")")
set(allowed ${uses} ${layer})
set(violations "")
foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS lines)
        # A line with a semicolon arrives in pieces; only the piece with the directive matches.
        if(NOT line MATCHES "${include_pattern}")
            continue()
        endif()
        if(NOT "${CMAKE_MATCH_3}" STREQUAL "")
            set(bracket TRUE)
            set(name "${CMAKE_MATCH_3}")
            set(written "<${name}>")
        else()
            set(bracket FALSE)
            set(name "${CMAKE_MATCH_4}")
            set(written "\"${name}\"")
        endif()
        included_project_file("${file}" ${bracket} "${name}" included)
        if(included STREQUAL "")
            continue()
        endif()
        dustra_layer_of("${included}" "${layers}" included_layer)
        if(included_layer STREQUAL "" OR included_layer IN_LIST allowed)
            continue()
        endif()
        if(NOT included STREQUAL name)
            string(APPEND written " = ${included}")
        endif()
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        string(APPEND violations "  ${shown}: #include ${written} (${included_layer}/)\n")
    endforeach()
endforeach()

if(violations STREQUAL "")
    file(TOUCH "${STAMP}")
    return()
endif()
file(REMOVE "${STAMP}")
if(uses STREQUAL "")
    set(may "only its own headers")
else()
    list(JOIN uses ", " shown_uses)
    set(may "only its own headers and those of ${shown_uses}")
endif()
message(FATAL_ERROR "${layer}/ is a layer that may include ${may} (dustra_layers() in the top "
                    "CMakeLists.txt):\n${violations}")
