# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the packaging tests: a temporary folder in $work, removed at exit, and fail().
# Installing from the build folder (cmake --install, or CPack through cmake_install.cmake)
# writes install_manifest.txt there; the list of a real install from that folder is put back at
# exit.
#
#   source work_folder.sh BUILD-DIR
work=$(mktemp -d)
manifest=$1/install_manifest.txt
if [[ -e $manifest ]]; then cp -p "$manifest" "$work/manifest"; fi
cleanup() {
    if [[ -e $work/manifest ]]; then cp -p "$work/manifest" "$manifest"; else rm -f "$manifest"; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
