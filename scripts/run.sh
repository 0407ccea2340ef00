#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the build needs, builds Dustra into build/ and starts the window program
# build/bin/dustra, passing the arguments on (a log file given is opened as the result log):
#   bash scripts/run.sh [LOG-FILE.dtl]
# The window program needs a desktop. Without one (neither DISPLAY nor WAYLAND_DISPLAY set, and
# no QT_QPA_PLATFORM chosen) this still installs and builds, then shows how to use dustra-cli
# instead and ends with status 2, starting nothing.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

bash "$repo/scripts/install-deps.sh"
cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$repo/build" -j "$(nproc)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    cat >&2 <<TEXT
run.sh: the window program needs a desktop, and there is none here (neither DISPLAY nor
WAYLAND_DISPLAY is set), so nothing was started. Without a desktop, dustra-cli does the same
work on the same data files:
  dustra-cli folders                the execution folders and their commands
  dustra-cli run CODE [--dry-run]   runs a command (WF FF EM EX BL SZ TR PK SW)
                                    for every folder it is switched on for
  dustra-cli schedule               runs the timetable until stopped (Ctrl+C)
  dustra-cli history                the runs that trashed, moved or deleted
  dustra-cli undo [ID] [--dry-run]  puts back what a run trashed or moved
dustra-cli is $repo/build/bin/dustra-cli
TEXT
    exit 2
fi
exec "$repo/build/bin/dustra" "$@"
