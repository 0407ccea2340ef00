# SPDX-License-Identifier: GPL-3.0-or-later
# What Layering.cmake (at configure time) and CheckLayering.cmake (at build time) both decide.
include_guard(GLOBAL)

# The layer that holds a path relative to the project root: the deepest layer folder it lies in,
# so that ui/dialogs/X.h lies in ui/dialogs rather than in ui, and a folder that is no layer of
# its own (ui/resources/painter) lies in the layer around it. Empty when no layer holds it.
function(dustra_layer_of path layers result)
    set(best "")
    set(best_length 0)
    foreach(layer IN LISTS layers)
        string(LENGTH "${layer}" length)
        if(length GREATER best_length)
            string(FIND "${path}/" "${layer}/" at)
            if(at EQUAL 0)
                set(best "${layer}")
                set(best_length ${length})
            endif()
        endif()
    endforeach()
    set(${result} "${best}" PARENT_SCOPE)
endfunction()
