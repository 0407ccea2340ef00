#!/usr/bin/env bash
# The duplicate benchmark: dustra-cli's SW dry run against jdupes, rmlint, rdfind and fdupes on
# one synthetic tree of about 210,000 files and 2 GB, a fifth of them redundant copies. Checks
# that we delete exactly jdupes's byte-verified copies (one survivor per group), times every
# program on a warm cache and prints the ratios next to their targets.
#
#   bench/duplicates.sh [--keep] [--clean] [--runs N] [--files N] [--peers LIST] [--no-build]
#                       [--profile | --no-profile]
#
#   --keep        keep the tree and the data folder in the work folder for the next run
#                 (default: remove what this run built when it ends)
#   --clean       remove the tree and the data folder from the work folder and stop
#   --runs N      timed runs of each program after one warm-up run (default 3); the median counts
#   --files N     files in the tree (default 210000)
#   --peers LIST  the peers to run, comma-separated (default jdupes,rmlint,rdfind,fdupes); the
#                 check needs jdupes
#   --no-build    use the binaries as they are
#   --profile     profile one dustra-cli run with perf and split it into phases (installs perf
#                 when missing); by default that happens only when a ratio is 1.0 or more and
#                 perf is there; --no-profile never
#
# Environment: DUSTRA_BENCH_DIR (work folder, default /tmp/dustra-bench), DUSTRA_BUILD_DIR
# (default <repository>/build), DUP_SEED (the tree's seed).
#
# Layout of the work folder: dup-tree/ (the tree), dup-tree.complete (its stamp: the generator's
# arguments and checksum, then its summary), dup-tree.groups (the tree's duplicate groups, as
# jdupes prints them), dup-data/ (the data folder given to dustra-cli). Every program runs in a
# folder of its own under a temporary folder, so nothing is written into the tree or the
# current folder.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(dirname "$here")
build_dir=${DUSTRA_BUILD_DIR:-$source_dir/build}
work=${DUSTRA_BENCH_DIR:-/tmp/dustra-bench}
seed=${DUP_SEED:-20240601}
files=210000
runs=3
keep=0
clean_only=0
build=1
profile=auto
peers=jdupes,rmlint,rdfind,fdupes

while (($#)); do
    case $1 in
    --keep) keep=1 ;;
    --clean) clean_only=1 ;;
    --runs) runs=$2; shift ;;
    --files) files=$2; shift ;;
    --peers) peers=$2; shift ;;
    --no-build) build=0 ;;
    --profile) profile=yes ;;
    --no-profile) profile=no ;;
    -h | --help) awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"; exit 0 ;;
    *) echo "duplicates.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "duplicates.sh: --runs takes a positive number" >&2; exit 2; }
IFS=, read -r -a peer_list <<<"$peers"
for p in "${peer_list[@]}"; do
    case $p in jdupes | rmlint | rdfind | fdupes) ;; *)
        echo "duplicates.sh: unknown peer $p" >&2; exit 2 ;;
    esac
done

tree=$work/dup-tree
stamp=$tree.complete
groups_file=$tree.groups
data=$work/dup-data
dustra_cli=$build_dir/bin/dustra-cli
scratch=$(mktemp -d)
built_here=()

remove_tree() {
    # The stamp goes first: a half-removed tree is never taken for a complete one.
    rm -f "$stamp"
    rm -rf "$tree" "$groups_file"
}

finish() {
    rm -rf "$scratch"
    if ((!keep)); then
        for t in "${built_here[@]}"; do
            echo "removing $t (use --keep to keep it)"
            if [[ $t == "$tree" ]]; then remove_tree; else rm -rf "$t"; fi
        done
        rmdir "$work" 2>/dev/null || true
    fi
}
trap finish EXIT

if ((clean_only)); then
    remove_tree
    rm -rf "$data"
    rmdir "$work" 2>/dev/null || true
    echo "removed the duplicate tree and its data folder from $work"
    exit 0
fi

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
[[ -x /usr/bin/time ]] || missing+=(time)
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
generator=$here/make_duplicates.py
tree_key="make_duplicates.py --files $files --seed $seed $(sha1sum "$generator" | cut -c1-12)"
if [[ -f $stamp && $(head -n 1 "$stamp") == "$tree_key" && -f $groups_file ]]; then
    echo "tree: reusing $tree ($(sed -n 2p "$stamp"))"
else
    remove_tree
    mkdir -p "$work"
    echo -n "tree: building $tree ... "
    start=$EPOCHREALTIME
    built_here+=("$tree")
    summary=$(python3 "$generator" --files "$files" --seed "$seed" "$tree" "$groups_file" \
        2>"$scratch/make.stderr") || { echo; cat "$scratch/make.stderr" >&2; exit 1; }
    printf '%s in %.1f s\n' "$summary" "$(awk "BEGIN { print $EPOCHREALTIME - $start }")"
    sed 's/^/tree: /' "$scratch/make.stderr"
    sync "$tree" 2>/dev/null || sync # written back now, not while the programs are timed
    printf '%s\n%s\n' "$tree_key" "$summary" >"$stamp"
fi
read -r _ tree_files _ tree_bytes _ tree_groups _ tree_redundant < <(sed -n 2p "$stamp")

tree_state() { # files and bytes in the tree now
    find "$tree" -type f -printf '%s\n' | awk '{ n++; s += $1 } END { printf "%d %d", n, s }'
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
# measure LABEL COMMAND...: in the folder $scratch/cwd.LABEL, one warm-up run with standard
# output kept in $scratch/out.LABEL, then $runs timed runs with standard output thrown away.
# A function prepare_LABEL, when defined, runs before each run, untimed. Sets m_median (wall s),
# m_user, m_sys (of the median run), m_best, m_rss (peak MB, largest of the runs), m_rc (the
# exit codes seen).
measure() {
    local label=$1
    shift
    local cwd=$scratch/cwd.$label times=$scratch/times.$label rc codes=()
    mkdir -p "$cwd"
    : >"$times"
    declare -F "prepare_$label" >/dev/null && "prepare_$label"
    rc=0
    (cd "$cwd" && exec "$@") >"$scratch/out.$label" 2>"$scratch/stderr.$label" || rc=$?
    codes+=("$rc")
    local i
    for ((i = 0; i < runs; i++)); do
        declare -F "prepare_$label" >/dev/null && "prepare_$label"
        rc=0
        (cd "$cwd" && exec /usr/bin/time -f '%e %M %U %S' -o "$scratch/time" "$@") \
            >/dev/null 2>"$scratch/stderr.$label" || rc=$?
        codes+=("$rc")
        tail -n 1 "$scratch/time" >>"$times"
    done
    read -r m_median m_user m_sys < <(sort -n "$times" | awk -v n="$runs" 'NR == int((n + 1) / 2) { print $1, $3, $4 }')
    m_best=$(sort -n "$times" | awk 'NR == 1 { print $1 }')
    m_rss=$(awk '{ if ($2 > m) m = $2 } END { printf "%.1f", m / 1024 }' "$times")
    m_rc=$(printf '%s\n' "${codes[@]}" | sort -u | tr '\n' ' ' | sed 's/ $//')
}

prepare_rmlint() { rm -f "$scratch/cwd.rmlint/rmlint.json" "$scratch/cwd.rmlint/rmlint.sh"; }

set_command() { # peer -> its command line in the array cmd
    case $1 in
    dustra) cmd=("$dustra_cli" --data-dir "$data" run SW --dry-run) ;;
    jdupes) cmd=(jdupes -r "$tree") ;;
    rmlint) cmd=(rmlint "$tree" -o "json:$scratch/cwd.rmlint/rmlint.json"
        -o "sh:$scratch/cwd.rmlint/rmlint.sh") ;;
    rdfind) cmd=(rdfind -dryrun true "$tree") ;;
    fdupes) cmd=(fdupes -r "$tree") ;;
    esac
}

declare -A med user sys best rss rcs
echo
echo "Dustra duplicate benchmark: $build_type build in $build_dir, tree $tree"
echo "($tree_files files, $(awk -v b="$tree_bytes" 'BEGIN { printf "%.2f GB", b / 1e9 }'), $tree_groups duplicate groups," \
    "$tree_redundant redundant copies); $runs timed runs per program after a warm-up, median reported"
before=$(tree_state)
for label in dustra "${peer_list[@]}"; do
    set_command "$label"
    echo "timing: ${cmd[*]}"
    measure "$label" "${cmd[@]}"
    med[$label]=$m_median user[$label]=$m_user sys[$label]=$m_sys best[$label]=$m_best
    rss[$label]=$m_rss rcs[$label]=$m_rc
    if [[ $m_rc != 0 ]]; then
        echo "  warning: exit codes $m_rc; last standard error:" >&2
        tail -n 3 "$scratch/stderr.$label" | cut -c1-300 >&2
    fi
done
after=$(tree_state)

# --- check ----------------------------------------------------------------------------------
echo
echo "== check: our dry run against jdupes's byte-verified groups"
check=skipped
if [[ -f $scratch/out.jdupes ]]; then
    extra=(--expected "$groups_file")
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
[[ $before == "$after" ]] || tree_ok="CHANGED (before: $before, after: $after files bytes)"
echo "tree after all runs: $tree_ok ($(echo "$after" | awk '{ print $1 }') files)"
[[ $tree_ok == unchanged ]] || check=FAIL

# --- figures --------------------------------------------------------------------------------
verdict() { # value limit -> PASS (value < limit) or MISS
    awk -v v="$1" -v l="$2" 'BEGIN { print (v < l) ? "PASS" : "MISS" }'
}
echo
echo "== figures (median of $runs runs after a warm-up; wall and CPU seconds, peak resident MB)"
printf '%-11s %8s %8s %8s %8s %9s  %s\n' program median best user sys "peak MB" "exit"
for label in dustra "${peer_list[@]}"; do
    name=$label
    [[ $label == dustra ]] && name=dustra-cli
    printf '%-11s %8.2f %8.2f %8.2f %8.2f %9.1f  %s\n' "$name" "${med[$label]}" "${best[$label]}" \
        "${user[$label]}" "${sys[$label]}" "${rss[$label]}" "${rcs[$label]}"
done
echo
slower=0
summary=()
for label in "${peer_list[@]}"; do
    ratio=$(awk -v a="${med[dustra]}" -v b="${med[$label]}" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 999 }')
    line="ratio dustra-cli/$label: ${ratio}   target < 1.0: $(verdict "$ratio" 1.0)"
    [[ $(verdict "$ratio" 1.0) == PASS ]] || slower=1
    if [[ $label == rmlint ]]; then
        line+="; aim < 0.5: $(verdict "$ratio" 0.5)"
    fi
    echo "$line"
    summary+=("$label $ratio")
done
echo "dustra-cli peak memory: ${rss[dustra]} MB"
ratios=$(printf '%s, ' "${summary[@]}")
echo "summary: check $check; ratios ${ratios%, }; dustra-cli peak ${rss[dustra]} MB"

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
        fastest=
        for label in "${peer_list[@]}"; do
            if [[ -z $fastest ]] || awk -v a="${med[$label]}" -v b="${med[$fastest]}" 'BEGIN { exit !(a < b) }'; then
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
