# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack (CPACK_PRE_BUILD_SCRIPTS, set in Packaging.cmake) once the build is installed
# into the staging folder and before the DEB generator packs it. Gives the tree what Debian's
# policy asks and a plain cmake --install does not: manual pages compressed with gzip -9n
# (best compression, no name or time stamp, so the same page always gives the same bytes), the
# package's documentation folder usr/share/doc/dustra with the machine-readable copyright file
# and the compressed changelog, and ELF files without the compiler's .comment section (as
# dh_strip leaves them; the DEB generator strips the rest after this).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
set(root "${CPACK_TEMPORARY_DIRECTORY}")

function(gzip_to source target)
    execute_process(COMMAND gzip -9n -c "${source}" OUTPUT_FILE "${target}"
                    COMMAND_ERROR_IS_FATAL ANY)
    file(CHMOD "${target}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

file(GLOB_RECURSE pages LIST_DIRECTORIES false
     "${root}${CPACK_PACKAGING_INSTALL_PREFIX}/${CPACK_DUSTRA_MANDIR}/*")
foreach(page IN LISTS pages)
    if(NOT page MATCHES "\\.gz$")
        gzip_to("${page}" "${page}.gz")
        file(REMOVE "${page}")
    endif()
endforeach()

set(doc "${root}/usr/share/doc/${CPACK_DEBIAN_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}")
file(COPY_FILE "${CPACK_DUSTRA_COPYRIGHT}" "${doc}/copyright")
file(CHMOD "${doc}/copyright" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
gzip_to("${CPACK_DUSTRA_CHANGELOG}" "${doc}/changelog.Debian.gz")

find_program(objcopy objcopy REQUIRED)
file(GLOB_RECURSE files LIST_DIRECTORIES false "${root}/*")
foreach(file IN LISTS files)
    file(READ "${file}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46" AND NOT IS_SYMLINK "${file}")
        execute_process(COMMAND "${objcopy}" --remove-section=.comment "${file}"
                        COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
