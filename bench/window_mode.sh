#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The window's two ways of running a task, side by side: one SW task over a synthetic tree of
# duplicates (bench/make_duplicates.py), run by the real main window on the offscreen platform in
# its own thread (速度優先) and on the worker, interleaved, the tree rebuilt from a copy before
# every run. Prints each run, then per way the median time, the execution list's repaints per
# second, and the ratio of the own thread's median to the worker's (the target is at most 1).
# With --close it instead closes the window while the task on the worker is in each phase
# (listing, sorting, comparing, deleting, deleting into the trash) and prints the median time
# from the close to the window's end. With --stop it clicks 処理を中断 at ten points spread over
# the task (in both ways) and prints each stop: the phase it landed in, the time from the click
# to the stop being taken and to the task's result row (which includes syncing the journal).
#
#   bench/window_mode.sh [--files N] [--runs N] [--close | --stop] [--no-build] [--keep]
#
# Environment: DUSTRA_BENCH_DIR (work folder, default /tmp/dustra-bench), DUSTRA_BUILD_DIR
# (default <repository>/build).
set -euo pipefail

# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
work=${DUSTRA_BENCH_DIR:-/tmp/dustra-bench}/window-mode
files=50000
runs=3
build=1
keep=0
close=0
stop=0

while (($#)); do
    case $1 in
    --files) files=$2; shift ;;
    --runs) runs=$2; shift ;;
    --no-build) build=0 ;;
    --close) close=1 ;;
    --stop) stop=1 ;;
    --keep) keep=1 ;;
    -h | --help) show_help ;;
    *) echo "window_mode.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done

if ((build)); then
    build_targets window-mode-bench
fi
bench=$build_dir/bin/window-mode-bench
rm -rf "$work"
mkdir -p "$work/data" "$work/runtime"
chmod 700 "$work/runtime"
((keep)) || trap 'rm -rf "$work"' EXIT
python3 "$here/make_duplicates.py" --files "$files" "$work/original" "$work/groups" >&2

export DUSTRA_DATA_DIR=$work/data XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=offscreen
# The trash of the trashing runs lies in the work folder, on the tree's file system.
export XDG_DATA_HOME=$work/home
fresh_tree() {
    rm -rf "${work:?}/tree" "${work:?}/home"
    cp -a "$work/original" "$work/tree"
    sync
}
if ((close)); then
    phases=("listing|ファイルを検索中です|" "sorting|ファイルを並べ替えています|"
        "comparing|重複ファイルをチェック中です|" "deleting|ファイルを削除しています|"
        "trashing|ファイルを削除しています|trash")
    for entry in "${phases[@]}"; do
        IFS='|' read -r name text trash <<<"$entry"
        times=()
        for ((run = 1; run <= runs; run++)); do
            fresh_tree
            line=$("$bench" "$work/tree" worker "$text" ${trash:+"$trash"} 2>/dev/null) || true
            times+=("${line##* }")
        done
        printf '%-10s close to end: %s\n' "$name" "$(printf '%s\n' "${times[@]}" | sort -n |
            awk '{ v[NR] = $1 } END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
                                       print "median " m " ms, max " v[NR] " ms, " NR " runs" }')"
    done
    exit 0
fi
if ((stop)); then
    for mode in ui worker; do
        fresh_tree
        whole=$("$bench" "$work/tree" "$mode" 2>/dev/null | awk '{ print int($2 * 1000) }')
        echo "$mode: the whole task takes $whole ms; stops at tenths of it"
        printf '  %-8s %10s %9s  %s\n' after taken_ms end_ms "phase when taken"
        for ((tenth = 0; tenth < 10; tenth++)); do
            fresh_tree
            line=$("$bench" "$work/tree" "$mode" --stop-after $((whole * tenth / 10)) 2>/dev/null) ||
                true
            IFS='|' read -r head status _ <<<"$line"
            read -r _ _ after taken ended <<<"$head"
            printf '  %-8s %10s %9s  %s\n' "$after" "$taken" "$ended" "$status"
        done
    done
    exit 0
fi
results=$work/results
: >"$results"
for ((run = 1; run <= runs; run++)); do
    for mode in ui worker; do
        fresh_tree
        line=$("$bench" "$work/tree" "$mode" 2>/dev/null)
        echo "run $run: $line"
        echo "$line" >>"$results"
    done
done
python3 - "$results" <<'PY'
import statistics, sys
rows = [line.split(" ", 3) for line in open(sys.argv[1]) if line.strip()]
medians = {}
for mode in ("ui", "worker"):
    times = [float(r[1]) for r in rows if r[0] == mode]
    rates = [int(r[2]) / float(r[1]) for r in rows if r[0] == mode]
    medians[mode] = statistics.median(times)
    print(f"{mode:6} median {medians[mode]:.2f} s (min {min(times):.2f}, max {max(times):.2f}), "
          f"{statistics.median(rates):.0f} repaints/s, {rows[-1][3].strip() if rows else ''}")
print(f"own thread / worker: {medians['ui'] / medians['worker']:.2f} (target at most 1)")
PY
