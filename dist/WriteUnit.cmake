# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the systemd user unit, written from its template during the install, when the
# prefix given to cmake --install is known. Set before including: DUSTRA_UNIT_TEMPLATE, and
# DUSTRA_UNIT_BINDIR, DUSTRA_UNIT_DATADIR and DUSTRA_UNIT_DIR, each relative to the install
# prefix or absolute. An empty DUSTRA_UNIT_DIR is lib/systemd/user below the prefix /usr (a
# distribution's package) and DATADIR/systemd/user below any other.
cmake_path(ABSOLUTE_PATH DUSTRA_UNIT_BINDIR BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE
           OUTPUT_VARIABLE bindir)
cmake_path(APPEND bindir dustra-cli OUTPUT_VARIABLE program)
# In a unit file "%" starts a specifier, and a command with blanks in its path is quoted. A "$"
# stays as it is: systemd expands variables in a command's arguments, not in its path.
string(REPLACE "%" "%%" program "${program}")
if(program MATCHES "[ \t]")
    set(program "\"${program}\"")
endif()
set(DUSTRA_CLI_COMMAND "${program}")

cmake_path(SET prefix NORMALIZE "${CMAKE_INSTALL_PREFIX}/")
if(NOT DUSTRA_UNIT_DIR STREQUAL "")
    set(unit_dir "${DUSTRA_UNIT_DIR}")
elseif(prefix STREQUAL "/usr/")
    set(unit_dir lib/systemd/user)
else()
    set(unit_dir "${DUSTRA_UNIT_DATADIR}/systemd/user")
endif()

# Written straight to its place (below DESTDIR, as the other files go), so that no copy of it
# is left in the build folder for the next install, perhaps by another user, to overwrite.
cmake_path(ABSOLUTE_PATH unit_dir BASE_DIRECTORY "${CMAKE_INSTALL_PREFIX}" NORMALIZE
           OUTPUT_VARIABLE unit_dir)
set(unit "$ENV{DESTDIR}${unit_dir}/dustra-schedule.service")
message(STATUS "Installing: ${unit}")
configure_file("${DUSTRA_UNIT_TEMPLATE}" "${unit}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${unit}")
