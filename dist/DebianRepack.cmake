# SPDX-License-Identifier: GPL-3.0-or-later
# Run by CPack (CPACK_POST_BUILD_SCRIPTS, set in Packaging.cmake) on the packages the DEB
# generator made, before they are copied out. Mends what CPack 3.25 gets wrong, each package
# unpacked and packed again with dpkg-deb:
# - its md5sums: the debug package's lists the files by their staging path instead of their
#   path in the package, so each package's list is written anew from its files;
# - the main package's postinst and postrm, which call ldconfig because a library lies below
#   usr/lib; the library is private (usr/lib/dustra, found by the programs' RUNPATH, outside
#   the linker's search path), so they are dropped when they do nothing else;
# - the debug package's documentation: usr/share/doc/dustra-dbgsym is a link to the main
#   package's folder, which it depends on in the same version, as dh_strip makes it; and its
#   .debug files are not executable.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()
find_program(dpkg_deb dpkg-deb REQUIRED)

# CPack's scripts, whole: "if [ "$1" = "configure" ]; then ldconfig; fi" and its postrm twin.
set(ldconfig_only "^#!/bin/sh[\n]+set -e[\n]+if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then[\n]\
[ \t]*ldconfig[\n]fi[\n]*$")

function(write_md5sums tree)
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/*")
    list(FILTER files EXCLUDE REGEX "^DEBIAN/")
    list(SORT files)
    set(sums "")
    foreach(file IN LISTS files)
        if(NOT IS_SYMLINK "${tree}/${file}")
            file(MD5 "${tree}/${file}" sum)
            string(APPEND sums "${sum}  ${file}\n")
        endif()
    endforeach()
    file(WRITE "${tree}/DEBIAN/md5sums" "${sums}")
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.d?deb$")
        continue()
    endif()
    set(tree "${package}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND "${dpkg_deb}" -R "${package}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    file(STRINGS "${tree}/DEBIAN/control" name REGEX "^Package: ")
    string(REGEX REPLACE "^Package: " "" name "${name}")

    if(name STREQUAL "${CPACK_DEBIAN_PACKAGE_NAME}")
        foreach(script postinst postrm)
            if(EXISTS "${tree}/DEBIAN/${script}")
                file(READ "${tree}/DEBIAN/${script}" text)
                if(text MATCHES "${ldconfig_only}")
                    file(REMOVE "${tree}/DEBIAN/${script}")
                endif()
            endif()
        endforeach()
    elseif(name STREQUAL "${CPACK_DEBIAN_PACKAGE_NAME}-dbgsym")
        file(MAKE_DIRECTORY "${tree}/usr/share/doc")
        file(CREATE_LINK "${CPACK_DEBIAN_PACKAGE_NAME}" "${tree}/usr/share/doc/${name}" SYMBOLIC)
        file(GLOB_RECURSE symbols LIST_DIRECTORIES false "${tree}/usr/lib/debug/*.debug")
        foreach(file IN LISTS symbols)
            file(CHMOD "${file}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        endforeach()
    endif()

    write_md5sums("${tree}")
    execute_process(COMMAND "${dpkg_deb}" --root-owner-group -Zxz -b "${tree}" "${package}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
endforeach()
