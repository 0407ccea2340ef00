#!/usr/bin/env bash
# Installs what the build needs, builds Dustra into build/ and starts it. Until the window
# program lands, this starts vimo-list, which shows how the file-list library sees a folder:
#   bash scripts/run.sh [vimo-list options] [FOLDER-OR-PATTERN]   (default: the current folder)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

bash "$repo/scripts/install-deps.sh"
cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$repo/build" -j "$(nproc)"

# Without a folder or pattern at the end, list the current folder.
if [ $# -eq 0 ] || [[ ${!#} == --* ]]; then
    set -- "$@" "$PWD"
fi
exec "$repo/build/bin/vimo-list" "$@"
