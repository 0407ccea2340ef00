#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The listing benchmark: vimo-list against find on the same synthetic trees, then the sort of a
# million rows with sort-bench. Prints the figures next to their targets and a summary.
#
#   bench/run.sh [--keep] [--clean] [--runs N] [--mode N] [--no-build] [--no-sort]
#
#   --keep      keep the trees in the work folder for the next run (default: remove what this
#               run built when it ends)
#   --clean     remove the trees from the work folder and stop
#   --runs N    timed runs of each command after one warm-up run (default 5); the median counts
#   --mode N    the listing mode given to vimo-list (default 2, see LIST_MODE below)
#   --no-build  use the binaries as they are
#   --no-sort   skip sort-bench
#
# Environment: DUSTRA_BENCH_DIR (work folder, default /tmp/dustra-bench), DUSTRA_BUILD_DIR
# (default <repository>/build), FLAT_FILES (200000), TREE_FANOUT (10: 10^3 leaf folders),
# TREE_FILES (1000 per leaf folder).
set -euo pipefail

# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
work=${DUSTRA_BENCH_DIR:-/tmp/dustra-bench}
flat_files=${FLAT_FILES:-200000}
tree_fanout=${TREE_FANOUT:-10}
tree_files=${TREE_FILES:-1000}
runs=5
keep=0
clean_only=0
build=1
sort_bench=1
# Mode 2 lists files only and enters every subfolder. Mode 0 also lists files only but never
# enters a folder, even with --descend (folders are left out before the descent is considered),
# so on a tree whose top holds only folders it lists nothing; the script shows that count too.
LIST_MODE=2

while (($#)); do
    case $1 in
    --keep) keep=1 ;;
    --clean) clean_only=1 ;;
    --runs) runs=$2; shift ;;
    --mode) LIST_MODE=$2; shift ;;
    --no-build) build=0 ;;
    --no-sort) sort_bench=0 ;;
    -h | --help) show_help ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done

flat=$work/flat
tree=$work/tree
leaf_count=$((tree_fanout * tree_fanout * tree_fanout))
tree_total=$((leaf_count * tree_files))
vimo_list=$build_dir/bin/vimo-list
sort_bench_bin=$build_dir/bin/sort-bench
scratch=$(mktemp -d)
built_here=()

remove_tree() {
    # The stamp goes first: a half-removed tree is never taken for a complete one.
    rm -f "$1.complete"
    rm -rf "$1"
}

finish() {
    rm -rf "$scratch"
    if ((!keep)); then
        for t in "${built_here[@]}"; do
            echo "removing $t (use --keep to keep it)"
            remove_tree "$t"
        done
        rmdir "$work" 2>/dev/null || true
    fi
}
trap finish EXIT

if ((clean_only)); then
    remove_tree "$flat"
    remove_tree "$tree"
    rmdir "$work" 2>/dev/null || true
    echo "removed the trees in $work"
    exit 0
fi

# --- binaries -------------------------------------------------------------------------------
if ((build)); then
    if [[ ! -f $build_dir/build.ninja ]]; then
        cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    # A build folder from before bench/ existed lacks the sort-bench target: configure again.
    if ! ninja -C "$build_dir" -t targets all 2>/dev/null | grep -q '^sort-bench:'; then
        cmake "$build_dir" >/dev/null
    fi
    ninja -C "$build_dir" vimo-list VimoModule sort-bench | grep -v '^ninja: \(no work to do\|Entering directory\)' || true
fi
for f in "$vimo_list" "$build_dir/bin/libVimoModule.so" "$sort_bench_bin"; do
    [[ -x $f || -f $f ]] || { echo "run.sh: $f is missing" >&2; exit 1; }
done
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
sanitize=$(sed -n 's/^DUSTRA_SANITIZE:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
build_type=${build_type:-RelWithDebInfo}
if [[ $build_type == Debug || $sanitize == ON ]]; then
    echo "warning: $build_dir is a $build_type build (sanitizers ${sanitize:-OFF}); figures are not" \
        "representative" >&2
fi

# --- trees ----------------------------------------------------------------------------------
# make_tree NAME FOLDER KIND ARGUMENTS...: builds FOLDER with make_tree.py unless its stamp says
# it is complete.
make_tree() {
    local name=$1 folder=$2 kind=$3
    shift 3
    if [[ -f $folder.complete ]]; then
        echo "$name: reusing $folder"
        return
    fi
    remove_tree "$folder"
    mkdir -p "$work"
    echo -n "$name: building $folder ... "
    local start=$EPOCHREALTIME count
    built_here+=("$folder")
    count=$(python3 "$here/make_tree.py" "$kind" "$folder" "$@")
    printf '%s files in %.1f s\n' "$count" "$(awk "BEGIN { print $EPOCHREALTIME - $start }")"
    date >"$folder.complete"
}

# --- measuring ------------------------------------------------------------------------------
# measure LABEL COMMAND...: one warm-up run, then $runs timed runs with standard output thrown
# away. Sets m_median, m_best (seconds), m_rss (peak MB, largest of the runs), m_user, m_sys
# (of the median run).
measure() {
    local label=$1
    shift
    local times=$scratch/times.$label
    : >"$times"
    "$@" >/dev/null 2>"$scratch/stderr.$label"
    local i start end
    for ((i = 0; i < runs; i++)); do
        start=$EPOCHREALTIME
        /usr/bin/time -f '%U %S %M' -o "$scratch/time" "$@" >/dev/null 2>"$scratch/stderr.$label"
        end=$EPOCHREALTIME
        echo "$(awk "BEGIN { printf \"%.4f\", $end - $start }") $(cat "$scratch/time")" >>"$times"
    done
    read -r m_median m_user m_sys < <(sort -n "$times" | awk -v n="$runs" 'NR == int((n + 1) / 2) { print $1, $2, $3 }')
    m_best=$(sort -n "$times" | awk 'NR == 1 { print $1 }')
    m_rss=$(awk '{ if ($4 > m) m = $4 } END { printf "%.1f", m / 1024 }' "$times")
}

verdict() { # value limit -> PASS/MISS
    awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "PASS" : "MISS" }'
}

summary=()

bench_listing() { # name folder expected-files
    local name=$1 folder=$2 expected=$3
    echo
    echo "== $name: $folder"
    local find_files vimo_rows code
    find_files=$(find "$folder" -type f | wc -l)
    vimo_rows=$("$vimo_list" --mode "$LIST_MODE" --descend --keys "$folder" 2>"$scratch/code" | wc -l)
    code=$(sed -n 's/^code //p' "$scratch/code")
    local rows_ok=MISMATCH
    [[ $vimo_rows == "$find_files" ]] && rows_ok=match
    echo "rows: vimo-list $vimo_rows (code $code), find $find_files files, expected $expected: $rows_ok"

    # Same files, same sizes: the folder (column 7) and the last part of the name (column 1)
    # give the path; the size key (column 5) the size.
    "$vimo_list" --mode "$LIST_MODE" --descend --keys "$folder" 2>/dev/null |
        awk -F'\t' '{ n = split($1, p, "/"); print $7 p[n] "\t" $5 + 0 }' | LC_ALL=C sort >"$scratch/vimo.paths"
    find "$folder" -type f -printf '%p\t%s\n' | LC_ALL=C sort >"$scratch/find.paths"
    local content=identical
    cmp -s "$scratch/vimo.paths" "$scratch/find.paths" || content=DIFFERENT
    echo "paths and sizes against find: $content"
    rm -f "$scratch/vimo.paths" "$scratch/find.paths"

    measure find find "$folder" -printf '%s %T@ %p\n'
    local f_med=$m_median f_best=$m_best f_rss=$m_rss f_user=$m_user f_sys=$m_sys
    measure vimo "$vimo_list" --mode "$LIST_MODE" --descend --keys "$folder"
    local v_med=$m_median v_best=$m_best v_rss=$m_rss v_user=$m_user v_sys=$m_sys
    local ratio best_ratio
    ratio=$(awk -v a="$v_med" -v b="$f_med" 'BEGIN { printf "%.2f", a / b }')
    best_ratio=$(awk -v a="$v_best" -v b="$f_best" 'BEGIN { printf "%.2f", a / b }')
    printf 'find       median %7.3f s  best %7.3f s  user %5.2f s  sys %5.2f s  peak %7.1f MB\n' \
        "$f_med" "$f_best" "$f_user" "$f_sys" "$f_rss"
    printf 'vimo-list  median %7.3f s  best %7.3f s  user %5.2f s  sys %5.2f s  peak %7.1f MB\n' \
        "$v_med" "$v_best" "$v_user" "$v_sys" "$v_rss"
    printf 'ratio vimo-list/find: %sx median, %sx best   target <= 3x: %s\n' "$ratio" \
        "$best_ratio" "$(verdict "$ratio" 3)"
    local mem_note
    if ((vimo_rows >= 1000000)); then
        mem_note="target <= 500 MB for 1,000,000 rows: $(verdict "$v_rss" 500)"
    else
        # What the rows cost beyond the program's own start-up memory, scaled to a million.
        mem_note="$(awk -v m="$v_rss" -v b="$base_rss" -v r="$vimo_rows" \
            'BEGIN { printf "%.0f", b + (m - b) * 1000000 / r }') MB at 1,000,000 rows at this rate"
        mem_note+=" (start-up $base_rss MB; the 500 MB target applies to the 1,000,000-row tree)"
    fi
    printf 'vimo-list peak memory: %s MB   %s\n' "$v_rss" "$mem_note"
    summary+=("$(printf '%-24s %9s %9s %8.3f %8.3f %7sx %9.1f' "listing $name" "$vimo_rows" \
        "$find_files" "$v_med" "$f_med" "$ratio" "$v_rss")")
}

echo "Dustra listing benchmark: $build_type build in $build_dir, work folder $work,"
echo "$runs timed runs per command after a warm-up (median reported), vimo-list --mode $LIST_MODE"
mkdir -p "$scratch/empty"
/usr/bin/time -f '%M' -o "$scratch/time" "$vimo_list" "$scratch/empty" >/dev/null 2>&1
base_rss=$(awk '{ printf "%.1f", $1 / 1024 }' "$scratch/time")
make_tree "flat" "$flat" flat "$flat_files"
make_tree "tree" "$tree" tree "$tree_fanout" "$tree_files"

bench_listing "flat $flat_files" "$flat" "$flat_files"
bench_listing "tree $tree_total" "$tree" "$tree_total"

if [[ $LIST_MODE != 0 ]]; then
    mode0_rows=$("$vimo_list" --mode 0 --descend --keys "$tree" 2>/dev/null | wc -l)
    echo
    echo "note: vimo-list --mode 0 --descend on the tree gives $mode0_rows rows (mode 0 does not" \
        "enter folders)"
fi

# --- sort -----------------------------------------------------------------------------------
sort_lines=()
if ((sort_bench)); then
    for source in synthetic tree; do
        echo
        if [[ $source == tree ]]; then
            echo "== sort: rows of $tree listed with GetFileLST"
            args=(--tree "$tree" --list-mode "$LIST_MODE")
        else
            echo "== sort: $tree_total synthetic rows"
            args=(--rows "$tree_total")
        fi
        /usr/bin/time -f '%M' -o "$scratch/sort.time" "$sort_bench_bin" "${args[@]}" --repeat 3 \
            --modes 1,0,3 | tee "$scratch/sort.$source" | grep -v '^RESULT' ||
            echo "sort-bench FAILED (see above)"
        echo "sort-bench peak memory: $(awk '{ printf "%.1f", $1 / 1024 }' "$scratch/sort.time") MB"
        while read -r _ src mode rows s r t order; do
            total=${t#total=}
            target="-"
            [[ ${mode#mode=} == 1 ]] && target="< 1 s: $(verdict "$total" 0.999999)"
            sort_lines+=("$(printf '%-10s %-7s %8s %8s %8s %8s  %-6s %s' "${src#source=}" \
                "${mode#mode=}" "${rows#rows=}" "${s#sort=}" "${r#rebuild=}" "$total" \
                "${order#order=}" "$target")")
        done < <(grep '^RESULT' "$scratch/sort.$source")
    done
fi

# --- summary --------------------------------------------------------------------------------
echo
echo "== summary"
printf '%-24s %9s %9s %8s %8s %8s %9s\n' "" "rows" "find" "vimo s" "find s" "ratio" "peak MB"
printf '%s\n' "${summary[@]}"
echo "targets: ratio <= 3x; peak <= 500 MB for 1,000,000 rows"
if ((${#sort_lines[@]})); then
    echo
    printf '%-10s %-7s %8s %8s %8s %8s  %-6s %s\n' "sort" "mode" "rows" "sort s" "rebuild" \
        "total" "order" "target"
    printf '%s\n' "${sort_lines[@]}"
fi
