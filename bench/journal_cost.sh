#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the run journal costs: a real SW run into the trash over a tree of small files, a third
# of them copies, by the dustra-cli built now against a baseline dustra-cli (one built from a
# commit before the journal, given by its path), in interleaved runs on a freshly built tree
# and an emptied trash each time.
#
#   bench/journal_cost.sh --baseline PATH [--files N] [--runs N] [--no-build]
#
#   --baseline PATH  the dustra-cli to compare with (its libVimoModule.so beside it)
#   --files N        files in the tree (default 6000)
#   --runs N         runs of each (default 5); the medians count
#   --no-build       use the current build as it is
#
# Environment: DUSTRA_BENCH_DIR (work folder, default /tmp/dustra-bench), DUSTRA_BUILD_DIR
# (default <repository>/build). Target: the journal adds at most 5 %.
set -euo pipefail

# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
work=${DUSTRA_BENCH_DIR:-/tmp/dustra-bench}/journal
files=6000
runs=5
build=1
baseline=
while (($#)); do
    case $1 in
    --baseline) baseline=$2; shift ;;
    --files) files=$2; shift ;;
    --runs) runs=$2; shift ;;
    --no-build) build=0 ;;
    -h | --help) show_help ;;
    *) echo "journal_cost.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
[[ -x $baseline ]] || { echo "journal_cost.sh: --baseline takes a dustra-cli" >&2; exit 2; }
if ((build)); then
    build_targets dustra-cli VimoModule
fi
current=$build_dir/bin/dustra-cli

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
python3 "$here/settings_image.py" "$work/data" --codes SW --trash "$work/tree" >/dev/null

build_tree() {
    rm -rf "${work:?}/tree" "${work:?}/home" "${work:?}/data/journal"
    mkdir -p "$work/tree" "$work/home"
    python3 - "$work/tree" "$files" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(root, "d%03d" % (i % 100))
    os.makedirs(folder, exist_ok=True)
    # Every third file repeats the one before it.
    content = b"content %d\n" % (i - 1 if i % 3 == 2 else i)
    with open(os.path.join(folder, "f%06d.txt" % i), "wb") as out:
        out.write(content * 8)
PY
    sync
}

declare -A times
run_one() { # label program
    build_tree
    local start end
    start=$EPOCHREALTIME
    XDG_DATA_HOME=$work/home "$2" --data-dir "$work/data" run SW >/dev/null
    end=$EPOCHREALTIME
    times[$1]+="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') "
    [[ $(find "$work/home/Trash/files" -type f | wc -l) -gt 0 ]] ||
        { echo "journal_cost.sh: $1 trashed nothing" >&2; exit 1; }
}
for ((i = 0; i < runs; i++)); do
    run_one baseline "$baseline"
    run_one journal "$current"
done
median() { tr ' ' '\n' <<<"$1" | grep . | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
base=$(median "${times[baseline]}")
with=$(median "${times[journal]}")
echo "SW into the trash, $files files ($((files / 3)) copies), $runs interleaved runs, wall seconds"
echo "baseline (no journal): median $base  [${times[baseline]% }]"
echo "with the journal:      median $with  [${times[journal]% }]"
awk -v a="$with" -v b="$base" 'BEGIN { r = a / b; printf "cost: %+.1f %% (target at most +5 %%): %s\n", (r - 1) * 100, r <= 1.05 ? "PASS" : "FAIL" }'
