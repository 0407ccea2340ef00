# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, made by CPack's DEB generator from a build folder:
#   cpack --config BUILD/CPackConfig.cmake -G DEB -B OUT
# gives OUT/dustra_VERSION-REVISION_ARCH.deb and its debug symbols, dustra-dbgsym_….ddeb. CPack
# installs the build below /usr (as cmake --install --prefix /usr would, into a staging folder
# given as DESTDIR), then DebianStage.cmake adds what Debian's policy asks of a package's
# tree: compressed manual pages, the copyright file and the changelog. The DEB generator then
# moves the programs' and the library's debug information to the -dbgsym package (by build
# ID), strips them, and has dpkg-shlibdeps find the packages of the libraries they link;
# DebianRepack.cmake at last mends the packages' control files. See README.md, "Debian package".

set(DUSTRA_DEB_MAINTAINER "Dustra developers <dustra@dustra.example.org>"
    CACHE STRING "The Maintainer of the Debian package and of its changelog entry")
set(DUSTRA_DEB_REVISION 1 CACHE STRING "The Debian revision of the package (VERSION-REVISION)")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME dustra)
set(CPACK_PACKAGE_VENDOR "Dustra developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${DUSTRA_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "multi-function file cleaner for registered folders")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# The install runs with the prefix /usr itself, so that the unit names /usr/bin/dustra-cli and
# goes to lib/systemd/user, rather than with the staging folder as its prefix.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_PACKAGE_NAME dustra)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${DUSTRA_DEB_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DUSTRA_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://dustra.example.org/)
# The extended description, lines below 80 columns; "." alone is an empty line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
Dustra cleans the folders a user registers with the cleaning commands
switched on for each folder: duplicate contents in a folder or a tree,
files named like a folder, empty folders, unlisted extensions, blacklisted
names, size, age, and a move into folders by keyword or extension.
Commands run on a timetable or on demand and delete into the trash or for
good; what a run put into the trash or moved can be put back.
.
The package holds the Qt window program dustra, the command-line program
dustra-cli with its bash completion, and a systemd user unit that keeps
the timetable without a window.]])
# Depends: the packages of the linked libraries (Qt, libsodium, the C++ runtime), found by
# dpkg-shlibdeps. The window program also needs one of Qt's platform plugins, and shows Qt's
# own dialog texts in Japanese with Qt's translations; dustra-cli needs neither.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-qpa-plugins, qt6-translations-l10n")
# Needs a build with debug information (RelWithDebInfo or Debug); do not set CPACK_STRIP_FILES,
# which would strip the files before the debug information is taken from them.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

# The changelog entry of this version, dated as the metainfo's release of it.
file(STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/org.dustra.dustra.metainfo.xml release_line
     REGEX "<release version=\"${PROJECT_VERSION}\" date=\"[0-9-]+\"")
if(release_line MATCHES "date=\"([0-9-]+)\"")
    execute_process(COMMAND date -u -R -d "${CMAKE_MATCH_1}"
                    OUTPUT_VARIABLE DUSTRA_DEB_DATE OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
else()
    message(WARNING "org.dustra.dustra.metainfo.xml has no release ${PROJECT_VERSION}: the "
                    "package's changelog entry is dated now")
    string(TIMESTAMP DUSTRA_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
set(DUSTRA_DEB_VERSION "${PROJECT_VERSION}-${DUSTRA_DEB_REVISION}")
configure_file(changelog.Debian.in changelog.Debian @ONLY)

# Read by DebianStage.cmake, which CPack runs on the staging folder before it packs it.
set(CPACK_DUSTRA_COPYRIGHT ${CMAKE_CURRENT_SOURCE_DIR}/copyright)
set(CPACK_DUSTRA_CHANGELOG ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian)
set(CPACK_DUSTRA_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/DebianStage.cmake)
# Mends the made packages' control files (see there).
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/DebianRepack.cmake)

include(CPack)
