#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The duplicate benchmark: dustra-cli's SW dry run against jdupes, rmlint, rdfind and fdupes on
# a synthetic tree of one of several shapes. Checks that we delete exactly jdupes's
# byte-verified copies (one survivor per group), times every program on a warm and/or a cold
# cache, counts the bytes each one reads and prints the ratios next to their targets.
#
#   bench/duplicates.sh [--shape NAME] [--files N] [--size BYTES] [--runs N] [--peers LIST]
#                       [--warm] [--cold] [--keep] [--clean] [--no-build]
#                       [--profile | --no-profile]
#
#   --shape NAME  the tree (default: default):
#                   default    210,000 files, 2 GB, in three levels of folders: small files
#                              (log-uniform, most under 48 KB), a few up to 50 MB, groups of
#                              one size that differ only in their last bytes, a fifth
#                              redundant copies (make_duplicates.py)
#                   million    the same mix with 1,000,000 files (8.1 GB, 11 GB on disk;
#                              builds in about a minute); rmlint and fdupes take very long
#                              on it, so run it with --peers jdupes (or jdupes,rdfind)
#                   deep       300,000 small files (2.3 GB) in folders up to 24 levels deep with
#                              long Japanese and accented names: most paths are longer than
#                              261 UTF-16 units, a third longer than 1,000 bytes, the longest
#                              near 3,700 bytes; a fifth redundant copies, some of them in the
#                              deepest folders (make_shapes.py, as the three below)
#                   media      700 files of 1 to 20 MB (about 5 GB): families of one size that
#                              differ only in their last bytes or only in the middle, and
#                              true duplicate groups
#                   onesize    100,000 files all of 4,096 bytes (--size): unique ones, families
#                              that differ only in their last byte, a fifth redundant copies
#                   hardlinks  100,000 names: files with several names (hard links) in the tree,
#                              groups of equal files of which some have several names, and a
#                              few files with a name outside the tree as well (in the sibling
#                              folder <tree>.outside). jdupes runs as `jdupes -rH` and the check
#                              follows the rule for hard links: the names of one file are not
#                              each other's duplicates; in a group of several files one stays
#                              with all its names and every other goes with all its names,
#                              except a file with a name outside the tree, which stays whole
#                              (when that one is the survivor, all the others go)
#   --files N     files (for hardlinks: names inside the tree) instead of the shape's number
#   --size BYTES  the size of every file of the onesize shape (default 4096)
#   --runs N      timed runs of each program (default 3); min, median and max are shown, the
#                 median counts
#   --peers LIST  the peers to run, comma-separated (default jdupes,rmlint,rdfind,fdupes); the
#                 check needs jdupes
#   --warm        time on a warm cache: one warm-up run, then the timed runs (the default)
#   --cold        time on a cold cache: every timed run after `sync; echo 3 >
#                 /proc/sys/vm/drop_caches` (needs root; skipped with a note otherwise). With
#                 --warm as well both tables are printed. This empties the whole machine's
#                 page cache, for every other program running too.
#   --keep        keep the tree and the data folder in the work folder for the next run
#                 (default: remove what this run built when it ends)
#   --clean       remove the trees and data folders from the work folder and stop: of the shape
#                 given with --shape, or of every shape
#   --no-build    use the binaries as they are
#   --profile     profile one dustra-cli run with perf and split it into phases (installs perf
#                 when missing); by default that happens only when a ratio is 1.0 or more and
#                 perf is there; --no-profile never
#
# Every run goes through io_count.py, which gives its wall time, CPU time, peak memory and the
# bytes it read: rchar (all bytes read calls returned, from the page cache or not) and
# read_bytes (what the storage layer fetched, read-ahead included) from /proc/self/io.
# Targets: on a warm cache dustra-cli at or under 0.5 times the fastest peer's median, on a
# cold cache at or under the fastest peer's.
#
# Environment: DUSTRA_BENCH_DIR (work folder, default /tmp/dustra-bench), DUSTRA_BUILD_DIR
# (default <repository>/build), DUP_SEED (the tree's seed).
#
# Layout of the work folder, for the default shape: dup-tree/ (the tree), dup-tree.complete
# (its stamp: the generator's arguments and checksum, then its summary), dup-tree.groups (the
# tree's duplicate groups, as jdupes prints them), dup-data/ (the data folder given to
# dustra-cli). Another shape has dup-tree-NAME, dup-tree-NAME.complete, dup-tree-NAME.groups
# and dup-data-NAME; hardlinks also dup-tree-hardlinks.outside/ and
# dup-tree-hardlinks.groups.inodes (each group's files and their names, for the check). Every
# program runs in a folder of its own under a temporary folder, so nothing is written into the
# tree or the current folder.
#
#   bench/duplicates.sh --shape deep --runs 3 --peers jdupes,rdfind --keep
#   bench/duplicates.sh --shape media --cold --warm --peers jdupes,rmlint,rdfind
#   bench/duplicates.sh --shape million --peers jdupes --runs 1
set -euo pipefail

# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
work=${DUSTRA_BENCH_DIR:-/tmp/dustra-bench}
seed=${DUP_SEED:-20240601}
shapes=(default million deep media onesize hardlinks)
shape=
files=
size=
runs=3
keep=0
clean_only=0
build=1
profile=auto
warm=0
cold=0
peers=jdupes,rmlint,rdfind,fdupes

while (($#)); do
    case $1 in
    --shape) shape=$2; shift ;;
    --keep) keep=1 ;;
    --clean) clean_only=1 ;;
    --runs) runs=$2; shift ;;
    --files) files=$2; shift ;;
    --size) size=$2; shift ;;
    --peers) peers=$2; shift ;;
    --warm) warm=1 ;;
    --cold) cold=1 ;;
    --no-build) build=0 ;;
    --profile) profile=yes ;;
    --no-profile) profile=no ;;
    -h | --help) show_help ;;
    *) echo "duplicates.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "duplicates.sh: --runs takes a positive number" >&2; exit 2; }
[[ -z $files || $files =~ ^[1-9][0-9]*$ ]] ||
    { echo "duplicates.sh: --files takes a positive number" >&2; exit 2; }
known=" ${shapes[*]} "
if [[ -n $shape && $known != *" $shape "* ]]; then
    echo "duplicates.sh: unknown shape $shape (one of ${shapes[*]})" >&2
    exit 2
fi
if [[ -n $size && ($shape != onesize || ! $size =~ ^[1-9][0-9]*$) ]]; then
    echo "duplicates.sh: --size takes a number of bytes, for --shape onesize" >&2
    exit 2
fi
((warm || cold)) || warm=1
IFS=, read -r -a peer_list <<<"$peers"
for p in "${peer_list[@]}"; do
    case $p in jdupes | rmlint | rdfind | fdupes) ;; *)
        echo "duplicates.sh: unknown peer $p" >&2; exit 2 ;;
    esac
done

tree_of() { # shape -> its tree's path
    if [[ $1 == default ]]; then echo "$work/dup-tree"; else echo "$work/dup-tree-$1"; fi
}
data_of() { # shape -> its data folder's path
    if [[ $1 == default ]]; then echo "$work/dup-data"; else echo "$work/dup-data-$1"; fi
}
remove_tree() { # tree
    # The stamp goes first: a half-removed tree is never taken for a complete one.
    rm -f "$1.complete"
    rm -rf "$1" "$1.outside" "$1.groups" "$1.groups.inodes"
}

if ((clean_only)); then
    for s in ${shape:-${shapes[*]}}; do
        remove_tree "$(tree_of "$s")"
        rm -rf "$(data_of "$s")"
    done
    rmdir "$work" 2>/dev/null || true
    echo "removed the duplicate tree$([[ -n $shape ]] || echo s) of ${shape:-every shape} and" \
        "the data folder$([[ -n $shape ]] || echo s) from $work"
    exit 0
fi
shape=${shape:-default}

tree=$(tree_of "$shape")
stamp=$tree.complete
groups_file=$tree.groups
data=$(data_of "$shape")
dustra_cli=$build_dir/bin/dustra-cli
io_count=$here/io_count.py
scratch=$(mktemp -d)
built_here=()

finish() {
    rm -rf "$scratch"
    if ((!keep)); then
        for t in "${built_here[@]}"; do
            echo "removing $t (use --keep to keep it)"
            if [[ $t == "$tree" ]]; then remove_tree "$tree"; else rm -rf "$t"; fi
        done
        rmdir "$work" 2>/dev/null || true
    fi
}
trap finish EXIT

# --- tools ----------------------------------------------------------------------------------
as_root=()
((EUID == 0)) || as_root=(sudo)
apt_updated=0
install_packages() { # package...
    if ((!apt_updated)); then
        "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
        apt_updated=1
    fi
    echo "installing $*"
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        --no-install-recommends "$@" >/dev/null
}
missing=()
for p in "${peer_list[@]}"; do
    command -v "$p" >/dev/null || missing+=("$p")
done
[[ -x /usr/bin/time ]] || missing+=(time) # io_count.py takes peak memory and CPU time from it
((${#missing[@]} == 0)) || install_packages "${missing[@]}"
if [[ $profile == yes ]] && ! command -v perf >/dev/null; then
    install_packages linux-perf
fi

# --- binaries -------------------------------------------------------------------------------
if ((build)); then
    if [[ ! -f $build_dir/build.ninja ]]; then
        cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    ninja -C "$build_dir" dustra-cli VimoModule | grep -v '^ninja: \(no work to do\|Entering directory\)' || true
fi
for f in "$dustra_cli" "$build_dir/bin/libVimoModule.so"; do
    [[ -x $f || -f $f ]] || { echo "duplicates.sh: $f is missing" >&2; exit 1; }
done
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt" 2>/dev/null || true)
sanitize=$(sed -n 's/^DUSTRA_SANITIZE:[A-Z]*=//p' "$build_dir/CMakeCache.txt" 2>/dev/null || true)
build_type=${build_type:-RelWithDebInfo}
if [[ $build_type == Debug || $sanitize == ON ]]; then
    echo "warning: $build_dir is a $build_type build (sanitizers ${sanitize:-OFF}); figures are not" \
        "representative" >&2
fi

# --- tree -----------------------------------------------------------------------------------
case $shape in
default | million)
    generator=(make_duplicates.py)
    [[ $shape == million ]] && files=${files:-1000000}
    ;;
*) generator=(make_shapes.py "$shape") ;;
esac
generator_args=("${generator[@]:1}")
[[ -n $files ]] && generator_args+=(--files "$files")
[[ -n $size ]] && generator_args+=(--size "$size")
generator_args+=(--seed "$seed")
# make_shapes.py builds on make_duplicates.py: the checksum covers both.
sources=("$here/make_duplicates.py")
[[ ${generator[0]} == make_shapes.py ]] && sources+=("$here/make_shapes.py")
checksum=$(cat "${sources[@]}" | sha1sum | cut -c1-12)
tree_key="${generator[0]} ${generator_args[*]} $checksum"
if [[ -f $stamp && $(head -n 1 "$stamp") == "$tree_key" && -f $groups_file ]]; then
    echo "tree: reusing $tree ($(sed -n 2p "$stamp"))"
else
    remove_tree "$tree"
    mkdir -p "$work"
    echo -n "tree: building $tree ... "
    start=$EPOCHREALTIME
    built_here+=("$tree")
    summary=$(python3 "$here/${generator[0]}" "${generator_args[@]}" "$tree" "$groups_file" \
        2>"$scratch/make.stderr") || { echo; cat "$scratch/make.stderr" >&2; exit 1; }
    printf '%s in %.1f s\n' "$summary" "$(awk "BEGIN { print $EPOCHREALTIME - $start }")"
    sed 's/^/tree: /' "$scratch/make.stderr"
    start=$EPOCHREALTIME
    sync -f "$tree" # written back now, not while the programs are timed
    printf 'tree: written back in %.1f s\n' "$(awk "BEGIN { print $EPOCHREALTIME - $start }")"
    printf '%s\n%s\n' "$tree_key" "$summary" >"$stamp"
fi
summary_value() { # key -> its value in the generator's summary (the stamp's second line)
    sed -n 2p "$stamp" | awk -v k="$1" '{ for (i = 1; i < NF; i += 2) if ($i == k) print $(i + 1) }'
}
tree_files=$(summary_value files) tree_bytes=$(summary_value bytes)
tree_groups=$(summary_value groups) tree_redundant=$(summary_value redundant)
tree_places=("$tree")
[[ -d $tree.outside ]] && tree_places+=("$tree.outside")

tree_state() { # names and bytes in the tree (and its outside folder) now
    find "${tree_places[@]}" -type f -printf '%s\n' | awk '{ n++; s += $1 } END { printf "%d %d", n, s }'
}

# --- data folder ----------------------------------------------------------------------------
[[ -d $data ]] || built_here+=("$data")
rm -rf "$data"
python3 "$here/settings_image.py" "$data" "$tree" SW >/dev/null
folders=$("$dustra_cli" --data-dir "$data" folders)
expected_folders=$(printf 'entryCount 1\n0 %s/ SW' "$tree")
if [[ $folders != "$expected_folders" ]]; then
    echo "duplicates.sh: dustra-cli folders printed:" >&2
    echo "$folders" >&2
    echo "expected:" >&2
    echo "$expected_folders" >&2
    exit 1
fi
echo "data folder: $data, dustra-cli folders: $(echo "$folders" | tr '\n' ';' | sed 's/;$//; s/;/; /')"

# --- measuring ------------------------------------------------------------------------------
# measure LABEL MODE COMMAND...: in the folder $scratch/cwd.LABEL, $runs timed runs through
# io_count.py, standard output thrown away; for MODE cold each after emptying the caches. The
# first run of a label is an untimed one with standard output kept in $scratch/out.LABEL: the
# warm-up for MODE warm, for MODE cold (when no warm table came first) a run for the check
# only. A function prepare_LABEL, when defined, runs before each run, untimed. Sets m_min,
# m_median, m_max (wall s), m_user, m_sys, m_rchar, m_read (MB, of the median run), m_rss (peak
# MB, largest of the runs) and m_rc (the exit codes seen).
measure() {
    local label=$1 mode=$2
    shift 2
    local cwd=$scratch/cwd.$label results=$scratch/results.$mode.$label rc codes=() drop=()
    [[ $mode == cold ]] && drop=(--drop-caches)
    mkdir -p "$cwd"
    : >"$results"
    if [[ ! -f $scratch/out.$label ]]; then
        declare -F "prepare_$label" >/dev/null && "prepare_$label"
        rc=0
        (cd "$cwd" && exec "$@") >"$scratch/out.$label" 2>"$scratch/stderr.$label" || rc=$?
        codes+=("$rc")
    fi
    local i
    for ((i = 0; i < runs; i++)); do
        declare -F "prepare_$label" >/dev/null && "prepare_$label"
        rc=0
        (cd "$cwd" && exec python3 "$io_count" "${drop[@]}" -o "$results" -- "$@") \
            >/dev/null 2>"$scratch/stderr.$label" || rc=$?
        codes+=("$rc")
    done
    # WALL_S PEAK_KB USER_S SYS_S RCHAR READ_BYTES EXIT, sorted by wall time
    read -r m_min m_median m_max m_user m_sys m_rchar m_read m_rss < <(sort -n "$results" |
        awk -v n="$runs" '{ w[NR] = $1; if ($2 > peak) peak = $2 }
            NR == int((n + 1) / 2) { u = $3; s = $4; rc = $5; rb = $6 }
            END { printf "%s %s %s %s %s %.1f %.1f %.1f\n", w[1], w[int((n + 1) / 2)], w[NR],
                  u, s, rc / 1e6, rb / 1e6, peak / 1024 }')
    m_rc=$(printf '%s\n' "${codes[@]}" | sort -u | tr '\n' ' ' | sed 's/ $//')
}

prepare_rmlint() { rm -f "$scratch/cwd.rmlint/rmlint.json" "$scratch/cwd.rmlint/rmlint.sh"; }

jdupes_options=-r
[[ $shape == hardlinks ]] && jdupes_options=-rH # names of one file are listed as one group
set_command() { # peer -> its command line in the array cmd
    case $1 in
    dustra) cmd=("$dustra_cli" --data-dir "$data" run SW --dry-run) ;;
    jdupes) cmd=(jdupes "$jdupes_options" "$tree") ;;
    rmlint) cmd=(rmlint "$tree" -o "json:$scratch/cwd.rmlint/rmlint.json"
        -o "sh:$scratch/cwd.rmlint/rmlint.sh") ;;
    rdfind) cmd=(rdfind -dryrun true "$tree") ;;
    fdupes) cmd=(fdupes -r "$tree") ;;
    esac
}

modes=()
((warm)) && modes+=(warm)
if ((cold)); then
    if [[ -w /proc/sys/vm/drop_caches ]] && (sync && echo 3 >/proc/sys/vm/drop_caches) 2>/dev/null; then
        modes+=(cold)
    else
        echo "cold: /proc/sys/vm/drop_caches cannot be written here (it needs root and a writable" \
            "/proc/sys): no cold table" >&2
        cold=0
    fi
fi
((${#modes[@]})) || { echo "duplicates.sh: nothing to time" >&2; exit 1; }

declare -A tmin tmed tmax user sys rchar readb rss rcs
echo
echo "Dustra duplicate benchmark: $build_type build in $build_dir, shape $shape, tree $tree"
gb=$(awk -v b="$tree_bytes" 'BEGIN { printf "%.2f GB", b / 1e9 }')
if [[ $shape == hardlinks ]]; then
    echo "($tree_files names of $(summary_value inodes) files, $(summary_value linked) of them further" \
        "names of a file, $(summary_value outside) names in $tree.outside; $gb by name," \
        "$(awk -v b="$(summary_value stored)" 'BEGIN { printf "%.2f GB", b / 1e9 }') stored;" \
        "$tree_groups groups of several files, at least $tree_redundant files to go)"
else
    echo "($tree_files files, $gb, $tree_groups duplicate groups, $tree_redundant redundant copies)"
fi
tables=${modes[*]}
tables=${tables/warm/warm cache (after a warm-up)}
tables=${tables/cold/cold cache (each run after sync and drop_caches)}
runs_text="$runs timed run$( ((runs == 1)) || echo s)"
echo "$runs_text per program in each table: ${tables/) cold/) and cold}"
before=$(tree_state)
for mode in "${modes[@]}"; do
    for label in dustra "${peer_list[@]}"; do
        set_command "$label"
        echo "timing ($mode): ${cmd[*]}"
        measure "$label" "$mode" "${cmd[@]}"
        k=$mode:$label
        tmin[$k]=$m_min tmed[$k]=$m_median tmax[$k]=$m_max user[$k]=$m_user sys[$k]=$m_sys
        rchar[$k]=$m_rchar readb[$k]=$m_read rss[$k]=$m_rss rcs[$k]=$m_rc
        if [[ $m_rc != 0 ]]; then
            echo "  warning: exit codes $m_rc; last standard error:" >&2
            tail -n 3 "$scratch/stderr.$label" | cut -c1-300 >&2
        fi
    done
done
after=$(tree_state)

# --- check ----------------------------------------------------------------------------------
echo
if [[ $shape == hardlinks ]]; then
    echo "== check: our dry run against jdupes -rH's groups and the rule for hard links"
else
    echo "== check: our dry run against jdupes's byte-verified groups"
fi
check=skipped
if [[ -f $scratch/out.jdupes ]]; then
    extra=(--expected "$groups_file")
    [[ $shape == hardlinks ]] && extra+=(--inodes "$groups_file.inodes")
    [[ -f $scratch/out.fdupes ]] && extra+=(--fdupes "$scratch/out.fdupes")
    [[ -f $scratch/cwd.rmlint/rmlint.json ]] && extra+=(--rmlint "$scratch/cwd.rmlint/rmlint.json")
    [[ -f $scratch/cwd.rdfind/results.txt ]] && extra+=(--rdfind "$scratch/cwd.rdfind/results.txt")
    if python3 "$here/compare_duplicates.py" "$scratch/out.dustra" "$scratch/out.jdupes" "${extra[@]}"; then
        check=PASS
    else
        check=FAIL
    fi
else
    echo "jdupes was not run (--peers): no check"
fi
tree_ok=unchanged
[[ $before == "$after" ]] || tree_ok="CHANGED (before: $before, after: $after names bytes)"
echo "tree after all runs: $tree_ok ($(echo "$after" | awk '{ print $1 }') names)"
[[ $tree_ok == unchanged ]] || check=FAIL

# --- figures --------------------------------------------------------------------------------
verdict() { # value limit -> PASS (value at or under limit) or MISS
    awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "PASS" : "MISS" }'
}
ratio_of() { # dustra's median, a peer's -> their ratio
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 999 }'
}
slower=0
summary=("shape $shape" "check $check")
for mode in "${modes[@]}"; do
    if [[ $mode == warm ]]; then
        target=0.5 heading="warm cache: $runs_text after a warm-up"
        target_text="at or under 0.5x the fastest peer"
    else
        target=1.0 heading="cold cache: $runs_text, each after sync and drop_caches"
        target_text="at or under the fastest peer"
    fi
    echo
    echo "== figures, $heading"
    echo "   (wall seconds; CPU seconds and MB read of the median run, rchar all that read calls"
    echo "   returned, read what the storage layer fetched; peak resident MB, largest of the runs)"
    printf '%-11s %8s %8s %8s %8s %8s %9s %9s %9s  %s\n' program min median max user sys \
        "peak MB" "rchar MB" "read MB" exit
    for label in dustra "${peer_list[@]}"; do
        k=$mode:$label
        name=$label
        [[ $label == dustra ]] && name=dustra-cli
        printf '%-11s %8.2f %8.2f %8.2f %8.2f %8.2f %9.1f %9.1f %9.1f  %s\n' "$name" \
            "${tmin[$k]}" "${tmed[$k]}" "${tmax[$k]}" "${user[$k]}" "${sys[$k]}" "${rss[$k]}" \
            "${rchar[$k]}" "${readb[$k]}" "${rcs[$k]}"
    done
    echo
    fastest=''
    ratios=()
    for label in "${peer_list[@]}"; do
        ratio=$(ratio_of "${tmed[$mode:dustra]}" "${tmed[$mode:$label]}")
        echo "ratio dustra-cli/$label ($mode): $ratio   target at or under $target: $(verdict "$ratio" $target)"
        awk -v r="$ratio" 'BEGIN { exit !(r >= 1.0) }' && slower=1
        ratios+=("$label $ratio")
        if [[ -z $fastest ]] || awk -v a="${tmed[$mode:$label]}" -v b="${tmed[$mode:$fastest]}" 'BEGIN { exit !(a < b) }'; then
            fastest=$label
        fi
    done
    if [[ -n $fastest ]]; then
        ratio=$(ratio_of "${tmed[$mode:dustra]}" "${tmed[$mode:$fastest]}")
        result=$(verdict "$ratio" $target)
        echo "fastest peer ($mode): $fastest, ${tmed[$mode:$fastest]} s; dustra-cli ${tmed[$mode:dustra]} s" \
            "= ${ratio}x; target $target_text: $result"
        line=$(printf '%s, ' "${ratios[@]}")
        summary+=("$mode: ratios ${line%, }; fastest $fastest ${ratio}x (target <= $target) $result")
    fi
    echo "dustra-cli peak memory ($mode): ${rss[$mode:dustra]} MB; read ${rchar[$mode:dustra]} MB" \
        "(rchar), ${readb[$mode:dustra]} MB from storage"
done
summary+=("dustra-cli peak ${rss[${modes[0]}:dustra]} MB")
line=$(printf '%s; ' "${summary[@]}")
echo "summary: ${line%; }"

# --- profile --------------------------------------------------------------------------------
if [[ $profile == yes || ($profile == auto && $slower == 1) ]]; then
    echo
    if ! command -v perf >/dev/null; then
        echo "== profile: perf is not installed (run with --profile to install it)"
    else
        echo "== profile: one dustra-cli run under perf record -e cpu-clock (DWARF call graphs)"
        start=$EPOCHREALTIME
        (cd "$scratch/cwd.dustra" && perf record -q -e cpu-clock -F 1000 --call-graph dwarf,16384 \
            -o "$scratch/perf.data" -- "$dustra_cli" --data-dir "$data" run SW --dry-run) \
            >/dev/null 2>"$scratch/perf.stderr" || true
        wall=$(awk "BEGIN { printf \"%.2f\", $EPOCHREALTIME - $start }")
        python3 "$here/profile_phases.py" "$scratch/perf.data" "$wall" ||
            { echo "profile failed:"; tail -n 5 "$scratch/perf.stderr"; }
        echo "(the run takes longer under perf; the CPU seconds are what the phases cost)"
        echo
        echo "== system calls (perf trace -s; counts, the tracing itself slows the runs)"
        mode=${modes[0]}
        fastest=
        for label in "${peer_list[@]}"; do
            if [[ -z $fastest ]] || awk -v a="${tmed[$mode:$label]}" -v b="${tmed[$mode:$fastest]}" 'BEGIN { exit !(a < b) }'; then
                fastest=$label
            fi
        done
        for label in dustra $fastest; do
            set_command "$label"
            declare -F "prepare_$label" >/dev/null && "prepare_$label"
            (cd "$scratch/cwd.$label" && perf trace -s -o "$scratch/trace.$label" -- "${cmd[@]}") \
                >/dev/null 2>&1 || true
            echo "$label: $(awk '$1 ~ /^[a-z_0-9]+$/ && $2 ~ /^[0-9]+$/ { n[$1] += $2; t += $2 }
                END { for (k in n) print n[k], k; print t, "total" }' "$scratch/trace.$label" |
                sort -nr | head -n 9 | awk '{ printf "%s%s %s", (NR > 1 ? ", " : ""), $2, $1 }')"
        done
    fi
fi
[[ $check != FAIL ]]
