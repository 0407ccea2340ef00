#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window's responsiveness benchmark: how long the UI thread is blocked while a command is
# queued by hand for 260 registered folders of 200 subfolders each, while completions take
# rows from that long list, while the result log fills to its 10,000 rows, and while
# 実行前に確認's dry run lists those folders, and while undo puts back a run that trashed
# --undo-files files (each in the window's thread and off it). Builds the folders, makes two
# such runs with dustra-cli (WF into the trash, over two folders of copies), runs
# ui-block-bench on the offscreen platform and prints each batch's total time and its longest
# block next to the target (under 100 ms).
#
#   bench/ui_block.sh [--folders N] [--subfolders N] [--undo-files N] [--no-build] [--keep]
#
# Environment: DUSTRA_BENCH_DIR (work folder, default /tmp/dustra-bench), DUSTRA_BUILD_DIR
# (default <repository>/build).
set -euo pipefail

# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
work=${DUSTRA_BENCH_DIR:-/tmp/dustra-bench}
folders=260
subfolders=200
undo_files=12000
build=1
keep=0

while (($#)); do
    case $1 in
    --folders) folders=$2; shift ;;
    --subfolders) subfolders=$2; shift ;;
    --undo-files) undo_files=$2; shift ;;
    --no-build) build=0 ;;
    --keep) keep=1 ;;
    -h | --help) show_help ;;
    *) echo "ui_block.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done

if ((build)); then
    build_targets ui-block-bench dustra-cli
fi

tree=$work/ui-tree-$folders-$subfolders
if [[ ! -f $tree.complete ]]; then
    rm -rf "$tree"
    mkdir -p "$tree"
    python3 - "$tree" "$folders" "$subfolders" <<'PY'
import os, sys
root, folders, subfolders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for f in range(folders):
    for s in range(subfolders):
        os.makedirs(os.path.join(root, "f%03d" % f, "sub%03d" % s))
PY
    touch "$tree.complete"
fi

# Two runs to undo, each WF into the trash over a folder of undo_files + 1 copies. Their
# journals, the trash and the lock live in the work folder.
undo=$work/ui-undo
rm -rf "$undo"
mkdir -p "$undo/runtime" "$undo/home"
chmod 700 "$undo/runtime"
export DUSTRA_DATA_DIR=$undo/data XDG_DATA_HOME=$undo/home XDG_RUNTIME_DIR=$undo/runtime
for name in first second; do
    python3 - "$undo/$name" "$undo_files" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
os.makedirs(folder)
for i in range(count + 1):
    with open(os.path.join(folder, "copy%06d.txt" % i), "wb") as out:
        out.write(b"the same content\n" * 4)
PY
    python3 "$here/settings_image.py" "$undo/data" --codes WF --trash "$undo/$name" >/dev/null
    "$build_dir/bin/dustra-cli" --quiet run WF >/dev/null
done

echo "UI-thread blocking: $folders folders x $subfolders subfolders, undo of $undo_files files," \
    "$(nproc) cores, $(date -u +%F)"
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$build_dir/bin/ui-block-bench" "$tree" "$folders" \
    --undo

if ((!keep)); then
    rm -f "$tree.complete"
    rm -rf "$tree" "$undo"
fi
