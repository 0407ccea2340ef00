#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The move benchmark: a real `dustra-cli run TR` moving --files small files (all named f*.mp3,
# directly in the registered folder) into the music category's folder, against `mv -t` doing
# the same renames. Every run gets a freshly built tree (built and synced untimed). Prints wall
# and CPU seconds and the peak memory of each, and, with --syscalls, the system calls per file
# of one run of each (strace -c -f, which slows the run it counts).
#
#   bench/moves.sh [--files N] [--runs N] [--syscalls] [--no-build] [DUSTRA_CLI ...]
#
#   --files N    files to move (default 40000)
#   --runs N     timed runs of each program (default 3); the median counts
#   --syscalls   also count each program's system calls (installs strace when missing)
#   DUSTRA_CLI   the dustra-cli programs to time (default: the build folder's), each with its
#                libVimoModule.so beside it
#
# Environment: DUSTRA_BENCH_DIR (work folder, default /tmp/dustra-bench), DUSTRA_BUILD_DIR
# (default <repository>/build).
set -euo pipefail

# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
work=${DUSTRA_BENCH_DIR:-/tmp/dustra-bench}/moves
files=40000
runs=3
syscalls=0
build=1
programs=()
while (($#)); do
    case $1 in
    --files) files=$2; shift ;;
    --runs) runs=$2; shift ;;
    --syscalls) syscalls=1 ;;
    --no-build) build=0 ;;
    -h | --help) show_help ;;
    *) programs+=("$1") ;;
    esac
    shift
done
if ((${#programs[@]} == 0)); then
    ((build)) && build_targets dustra-cli VimoModule
    programs=("$build_dir/bin/dustra-cli")
fi
missing=()
[[ -x /usr/bin/time ]] || missing+=(time)
((syscalls)) && ! command -v strace >/dev/null && missing+=(strace)
if ((${#missing[@]})); then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
fi

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
python3 "$here/settings_image.py" "$work/data" --codes TR --tr-music "$work/music:f:mp3" \
    "$work/tree" >/dev/null

build_tree() {
    rm -rf "$work/tree" "$work/music" "$work/data/journal"
    mkdir -p "$work/tree" "$work/music"
    python3 - "$work/tree" "$files" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
for i in range(count):
    out = os.open("f%06d.mp3" % i, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o644, dir_fd=fd)
    os.write(out, b"%d\n" % i)
    os.close(out)
os.close(fd)
PY
    sync -f "$work/tree"
}
check_moved() { # label
    local left moved
    left=$(find "$work/tree" -type f | wc -l)
    moved=$(find "$work/music" -type f | wc -l)
    ((left == 0 && moved == files)) || echo "  $1: $moved of $files files moved, $left left" >&2
}

labels=(mv)
commands=("find $work/tree -maxdepth 1 -name 'f*.mp3' -exec mv -t $work/music {} +")
for p in "${programs[@]}"; do
    labels+=("$p")
    commands+=("$p --data-dir $work/data run TR")
done
for ((i = 0; i < runs; i++)); do
    for j in "${!commands[@]}"; do
        build_tree
        /usr/bin/time -f '%e %U %S %M' -o "$work/time" bash -c "${commands[$j]}" >/dev/null
        cat "$work/time" >>"$work/times.$j"
        check_moved "${labels[$j]}"
    done
done
echo "TR moving $files files against mv -t, $runs runs each on a fresh tree (median wall and CPU s)"
printf '%-50s %8s %8s %9s\n' program wall CPU "peak MB"
for j in "${!commands[@]}"; do
    sort -n "$work/times.$j" | awk -v n="$runs" -v l="${labels[$j]}" '
        { w[NR] = $1; c[NR] = $2 + $3; if ($4 > p) p = $4 }
        END { m = int((n + 1) / 2); printf "%-50s %8.2f %8.2f %9.1f\n", l, w[m], c[m], p / 1024 }'
done
if ((syscalls)); then
    echo
    echo "system calls per file (strace -c -f, one run each)"
    for j in "${!commands[@]}"; do
        build_tree
        strace -f -c -o "$work/strace" bash -c "${commands[$j]}" >/dev/null
        # strace -c's columns: % time, seconds, usecs/call, calls, [errors,] syscall
        printf '%-50s %s\n' "${labels[$j]}" "$(awk -v n="$files" '
            $NF ~ /^(write|newfstatat|statx|openat|openat2|renameat2|renameat|rename|fdatasync|futex)$/ {
                printf "%s %.2f  ", $NF, $4 / n }' "$work/strace")"
    done
fi
