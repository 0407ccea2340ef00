# SPDX-License-Identifier: GPL-3.0-or-later
# The project's layers and the checks that keep each one to the layers below it, all from one
# table given once in the top CMakeLists.txt:
#
#   dustra_layers(
#       platform:
#       settings: platform
#       core: platform settings
#       ...)
#
# Each layer is a folder, written "folder:", followed by the layers it uses, which must come
# before it in the table. A folder inside a layer belongs to that layer unless it is a layer of
# its own (ui/dialogs inside ui). From the table:
#  - configuration fails when a folder holding C++ files lies in no layer, so that no folder
#    goes unchecked;
#  - at build time each layer's files are checked for includes of a layer it does not use
#    (CheckLayering.cmake), before any target of the layer is built;
#  - once the whole project is read, each target, which belongs to the layer of the folder that
#    defines it, may link only targets of its own layer, of the layers it uses, or of no layer
#    (such as the root's dustra_build_settings); any other link fails configuration.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/LayeringRules.cmake)
set(DUSTRA_LAYERING_SCRIPTS ${CMAKE_CURRENT_LIST_DIR})

# The files whose includes are checked: C++ sources, headers and header templates.
set(DUSTRA_LAYERING_PATTERNS *.h *.hh *.hpp *.hxx *.inl *.ipp *.c *.cc *.cpp *.cxx *.h.in)

function(dustra_layers)
    _dustra_read_layer_table(${ARGN})
    get_property(layers GLOBAL PROPERTY DUSTRA_LAYERS)
    _dustra_project_sources(sources)
    _dustra_refuse_sources_outside_layers("${sources}" "${layers}")
    foreach(layer IN LISTS layers)
        _dustra_add_include_check(${layer} "${sources}")
    endforeach()
    add_custom_target(layering ALL)
    foreach(layer IN LISTS layers)
        string(MAKE_C_IDENTIFIER "${layer}" name)
        add_dependencies(layering layering_${name})
    endforeach()
    # The targets are defined by the folders read after this call.
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL _dustra_check_target_layers)
endfunction()

# Reads "folder:" words as layers and the words after each as the layers it uses, into the
# global properties DUSTRA_LAYERS and DUSTRA_LAYER_USES_<layer as C identifier>.
function(_dustra_read_layer_table)
    set(layers "")
    set(current "")
    foreach(word IN LISTS ARGN)
        if(word MATCHES "^(.+):$")
            set(current "${CMAKE_MATCH_1}")
            _dustra_refuse_bad_layer("${current}" "${layers}")
            list(APPEND layers "${current}")
            string(MAKE_C_IDENTIFIER "${current}" name)
            set_property(GLOBAL PROPERTY DUSTRA_LAYER_USES_${name} "")
            continue()
        endif()
        if(current STREQUAL "")
            message(FATAL_ERROR "dustra_layers(): \"${word}\" comes before the first layer; "
                                "a layer is written \"folder:\"")
        endif()
        if(NOT word IN_LIST layers OR word STREQUAL current)
            message(FATAL_ERROR "dustra_layers(): ${current}/ uses ${word}/, which is not a "
                                "layer given before it (below it)")
        endif()
        set_property(GLOBAL APPEND PROPERTY DUSTRA_LAYER_USES_${name} "${word}")
    endforeach()
    set_property(GLOBAL PROPERTY DUSTRA_LAYERS "${layers}")
endfunction()

function(_dustra_refuse_bad_layer layer layers)
    if(layer IN_LIST layers)
        message(FATAL_ERROR "dustra_layers(): ${layer}/ is given twice")
    endif()
    if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${layer} OR layer MATCHES "^/|(^|/)\\.\\.?(/|$)")
        message(FATAL_ERROR "dustra_layers(): ${layer}/ is not a folder of the project")
    endif()
endfunction()

function(_dustra_layer_uses layer result)
    string(MAKE_C_IDENTIFIER "${layer}" name)
    get_property(uses GLOBAL PROPERTY DUSTRA_LAYER_USES_${name})
    set(${result} "${uses}" PARENT_SCOPE)
endfunction()

# Every file of the project whose includes are checked, relative to the root. Hidden folders and
# build folders (named build or build-* as .gitignore has them, holding a CMakeCache.txt, or
# this build's own) are not the project's. A new file in a folder reruns the configuration; a
# new top folder is built only once a CMakeLists.txt names it, which reruns it too.
function(_dustra_project_sources result)
    list(TRANSFORM DUSTRA_LAYERING_PATTERNS PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE globs)
    file(GLOB sources CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${globs})
    file(GLOB entries LIST_DIRECTORIES true RELATIVE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/*)
    foreach(entry IN LISTS entries)
        set(folder ${PROJECT_SOURCE_DIR}/${entry})
        if(NOT IS_DIRECTORY ${folder} OR entry MATCHES "^\\.|^build(-.*)?$" OR
           EXISTS ${folder}/CMakeCache.txt OR folder STREQUAL PROJECT_BINARY_DIR)
            continue()
        endif()
        list(TRANSFORM DUSTRA_LAYERING_PATTERNS PREPEND ${folder}/ OUTPUT_VARIABLE globs)
        file(GLOB_RECURSE found CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR} ${globs})
        list(APPEND sources ${found})
    endforeach()
    file(RELATIVE_PATH build_folder ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
    set(project_sources "")
    foreach(source IN LISTS sources)
        string(FIND "${source}" "${build_folder}/" at)
        if(NOT at EQUAL 0)
            list(APPEND project_sources "${source}")
        endif()
    endforeach()
    set(${result} "${project_sources}" PARENT_SCOPE)
endfunction()

function(_dustra_refuse_sources_outside_layers sources layers)
    set(folders "")
    set(shown "")
    foreach(source IN LISTS sources)
        dustra_layer_of("${source}" "${layers}" layer)
        cmake_path(GET source PARENT_PATH folder)
        if(folder STREQUAL "")
            set(folder ".")
        endif()
        if(layer STREQUAL "" AND NOT "${folder}/" IN_LIST folders)
            list(APPEND folders "${folder}/")
            string(APPEND shown "  ${folder}/ (${source})\n")
        endif()
    endforeach()
    if(NOT shown STREQUAL "")
        message(FATAL_ERROR "These folders hold C++ files but lie in no layer; give each a place "
                            "in dustra_layers() (top CMakeLists.txt):\n${shown}")
    endif()
endfunction()

# The custom target layering_<layer> checks the includes of the layer's files; it reruns when
# one of them, the table or the check changes.
function(_dustra_add_include_check layer sources)
    get_property(layers GLOBAL PROPERTY DUSTRA_LAYERS)
    _dustra_layer_uses(${layer} uses)
    set(files "")
    foreach(source IN LISTS sources)
        dustra_layer_of("${source}" "${layers}" source_layer)
        if(source_layer STREQUAL layer)
            list(APPEND files ${PROJECT_SOURCE_DIR}/${source})
        endif()
    endforeach()
    string(MAKE_C_IDENTIFIER "${layer}" name)
    set(input ${PROJECT_BINARY_DIR}/layering/${name}.cmake)
    set(stamp ${PROJECT_BINARY_DIR}/layering/${name}.stamp)
    # Rewritten only when it changes, so that an unchanged layer is not checked again.
    string(CONCAT content "set(layers [==[${layers}]==])\nset(layer [==[${layer}]==])\n"
                          "set(uses [==[${uses}]==])\nset(files [==[${files}]==])\n")
    file(CONFIGURE OUTPUT ${input} CONTENT "${content}" @ONLY)
    add_custom_command(OUTPUT ${stamp}
        COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DINPUT=${input}
                -DSTAMP=${stamp} -P ${DUSTRA_LAYERING_SCRIPTS}/CheckLayering.cmake
        DEPENDS ${files} ${input} ${DUSTRA_LAYERING_SCRIPTS}/CheckLayering.cmake
                ${DUSTRA_LAYERING_SCRIPTS}/LayeringRules.cmake
        COMMENT "Checking the includes of ${layer}/" VERBATIM)
    add_custom_target(layering_${name} DEPENDS ${stamp})
endfunction()

# Run once the whole project is read: places every target in its folder's layer, makes it wait
# for that layer's include check and refuses links to a layer its own does not use.
function(_dustra_check_target_layers)
    _dustra_targets_of(${PROJECT_SOURCE_DIR} targets)
    set(violations "")
    foreach(target IN LISTS targets)
        _dustra_target_layer(${target} layer)
        if(layer STREQUAL "")
            continue()
        endif()
        _dustra_wait_for_include_check(${target} ${layer})
        _dustra_layer_uses(${layer} uses)
        _dustra_linked_targets(${target} linked)
        foreach(other IN LISTS linked)
            _dustra_target_layer(${other} other_layer)
            if(other_layer STREQUAL "" OR other_layer STREQUAL layer OR other_layer IN_LIST uses)
                continue()
            endif()
            string(APPEND violations "  ${target} (${layer}/) links ${other} (${other_layer}/)")
            if(uses STREQUAL "")
                string(APPEND violations "; ${layer}/ uses no layer\n")
            else()
                list(JOIN uses ", " shown_uses)
                string(APPEND violations "; ${layer}/ uses only ${shown_uses}\n")
            endif()
        endforeach()
    endforeach()
    if(NOT violations STREQUAL "")
        message(FATAL_ERROR "A target links a layer above or beside its own (dustra_layers() in "
                            "the top CMakeLists.txt):\n${violations}")
    endif()
endfunction()

function(_dustra_targets_of folder result)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    foreach(subfolder IN LISTS subfolders)
        _dustra_targets_of(${subfolder} below)
        list(APPEND targets ${below})
    endforeach()
    set(${result} "${targets}" PARENT_SCOPE)
endfunction()

# The layer of the folder that defines a target of this project, or empty.
function(_dustra_target_layer target result)
    set(${result} "" PARENT_SCOPE)
    get_target_property(imported ${target} IMPORTED)
    if(imported)
        return()
    endif()
    get_target_property(folder ${target} SOURCE_DIR)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${folder}" NORMALIZE inside)
    if(NOT inside)
        return()
    endif()
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${folder})
    get_property(layers GLOBAL PROPERTY DUSTRA_LAYERS)
    dustra_layer_of("${relative}" "${layers}" layer)
    set(${result} "${layer}" PARENT_SCOPE)
endfunction()

function(_dustra_wait_for_include_check target layer)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "UTILITY" OR type STREQUAL "INTERFACE_LIBRARY")
        return()
    endif()
    string(MAKE_C_IDENTIFIER "${layer}" name)
    add_dependencies(${target} layering_${name})
endfunction()

# The targets a target links directly, its own links and those it passes on, aliases resolved.
# The names are picked out of generator expressions ($<LINK_ONLY:core>,
# $<LINK_LIBRARY:WHOLE_ARCHIVE,vimo_impl>); paths and flags stay whole and name no target.
function(_dustra_linked_targets target result)
    set(linked "")
    foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(items ${target} ${property})
        if(NOT items)
            continue()
        endif()
        string(REGEX MATCHALL "[A-Za-z0-9_.+/-]+(::[A-Za-z0-9_.+/-]+)*" words "${items}")
        foreach(word IN LISTS words)
            if(NOT TARGET ${word})
                continue()
            endif()
            get_target_property(aliased ${word} ALIASED_TARGET)
            if(aliased)
                set(word ${aliased})
            endif()
            list(APPEND linked ${word})
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES linked)
    set(${result} "${linked}" PARENT_SCOPE)
endfunction()
