#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The many-tasks benchmark: what each queued task costs when a run is tens of thousands of tiny
# tasks back to back. Two workloads, each in every OPTION mode (0 by how the run was started,
# 1 the program's own thread, 2 the worker thread), against a peer doing the same work:
#
#   EM  one registered folder holding --em-folders empty folders (in folders of 1,000 each),
#       EM with include-subfolders, so every folder is a task of its own (100,101 tasks at the
#       default size): `dustra-cli run EM` against `find ROOT -mindepth 1 -empty -type d
#       -delete`. Target: at most 1.2 times find.
#   WF  --wf-folders registered folders of 200 subfolders each, every subfolder holding six
#       small files of which two are copies of others there, WF with include-subfolders
#       (52,260 tasks at the default size): a real `dustra-cli run WF` against one
#       `jdupes -q -d -N FOLDER` per folder (not recursive) for all the folders, run one after
#       the other by xargs. Both really delete the copies: the same 104,000 files at the
#       default size. Target: at most 1.5 times the jdupes loop.
#
# Every timed run gets a freshly built tree (built and synced untimed, the same every time:
# the runs delete from it), so only the deletion is timed; there is no warm-up run, as no run
# leaves anything the next one could reuse. After each run the tree is checked: after EM only
# the registered folder is left (as find leaves it), after WF exactly the files jdupes keeps.
# The files of a WF subfolder share one modification time and their names are chosen (by
# listing a probe folder on the same file system) so that in every group of copies the file
# jdupes keeps, the first by name, is also the first in the folder's listing, the one Dustra
# keeps.
#
#   bench/many_tasks.sh [--runs N] [--keep] [--no-build] [--em-folders N] [--wf-folders N]
#
#   --runs N         timed runs of each program in each mode (default 3); the median counts
#   --keep           keep the trees as the last runs left them, the data folders and the lists
#                    in the work folder (default: remove them when the run ends)
#   --no-build       use the binaries as they are
#   --em-folders N   empty folders in the EM tree (default 100000)
#   --wf-folders N   registered folders of the WF tree, 1 to 260 (default 260)
#
# Environment: DUSTRA_BENCH_DIR (work folder, default /tmp/dustra-bench), DUSTRA_BUILD_DIR
# (default <repository>/build). jdupes and time (/usr/bin/time, for the peak memory) are
# installed with apt-get when missing.
#
# Layout of the work folder: em-tree/ and wf-tree/ (the trees), em-data/ and wf-data/ (the data
# folders given to dustra-cli, with Dustra.ini holding the OPTION of the run),
# wf-folders.txt (every folder of the WF tree, for the jdupes loop), wf-survivors.txt (the
# files that stay after WF).
set -euo pipefail

# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
work=${DUSTRA_BENCH_DIR:-/tmp/dustra-bench}
runs=3
keep=0
build=1
em_folders=100000
em_group=1000 # empty folders per folder of the EM tree
wf_folders=260
wf_subfolders=200
em_target=1.2
wf_target=1.5
modes=(0 1 2)

while (($#)); do
    case $1 in
    --runs) runs=$2; shift ;;
    --keep) keep=1 ;;
    --no-build) build=0 ;;
    --em-folders) em_folders=$2; shift ;;
    --wf-folders) wf_folders=$2; shift ;;
    -h | --help) show_help ;;
    *) echo "many_tasks.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done
positive() { [[ $1 =~ ^[1-9][0-9]*$ ]]; }
positive "$runs" || { echo "many_tasks.sh: --runs takes a positive number" >&2; exit 2; }
positive "$em_folders" || { echo "many_tasks.sh: --em-folders takes a positive number" >&2; exit 2; }
if ! positive "$wf_folders" || ((wf_folders > 260)); then
    echo "many_tasks.sh: --wf-folders takes 1 to 260 (the folders a settings image holds)" >&2
    exit 2
fi

em_tree=$work/em-tree
em_data=$work/em-data
wf_tree=$work/wf-tree
wf_data=$work/wf-data
wf_list=$work/wf-folders.txt
wf_survivors=$work/wf-survivors.txt
dustra_cli=$build_dir/bin/dustra-cli
scratch=$(mktemp -d)
generator=$scratch/make_trees.py

em_groups=$(((em_folders + em_group - 1) / em_group))
em_tasks=$((em_folders + em_groups + 1))
wf_tasks=$((wf_folders * (wf_subfolders + 1)))

finish() {
    rm -rf "$scratch"
    if ((!keep)); then
        rm -rf "$em_tree" "$em_data" "$wf_tree" "$wf_data" "$wf_list" "$wf_survivors" \
            "$work/wf-probe"
        rmdir "$work" 2>/dev/null || true
    fi
}
trap finish EXIT

# --- tools ----------------------------------------------------------------------------------
as_root=()
((EUID == 0)) || as_root=(sudo)
missing=()
command -v jdupes >/dev/null || missing+=(jdupes)
[[ -x /usr/bin/time ]] || missing+=(time)
if ((${#missing[@]})); then
    echo "installing ${missing[*]}"
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        --no-install-recommends "${missing[@]}" >/dev/null
fi

# --- binaries -------------------------------------------------------------------------------
if ((build)); then
    if [[ ! -f $build_dir/build.ninja ]]; then
        cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    fi
    ninja -C "$build_dir" dustra-cli VimoModule | grep -v '^ninja: \(no work to do\|Entering directory\)' || true
fi
for f in "$dustra_cli" "$build_dir/bin/libVimoModule.so"; do
    [[ -f $f ]] || { echo "many_tasks.sh: $f is missing" >&2; exit 1; }
done
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt" 2>/dev/null || true)
sanitize=$(sed -n 's/^DUSTRA_SANITIZE:[A-Z]*=//p' "$build_dir/CMakeCache.txt" 2>/dev/null || true)
build_type=${build_type:-RelWithDebInfo}
if [[ $build_type == Debug || $sanitize == ON ]]; then
    echo "warning: $build_dir is a $build_type build (sanitizers ${sanitize:-OFF}); figures are not" \
        "representative" >&2
fi

# --- trees ----------------------------------------------------------------------------------
cat >"$generator" <<'PY'
"""Builds the trees of many_tasks.sh, the same on every call.

  make_trees.py em ROOT FOLDERS PER_GROUP
  make_trees.py wf-layout PROBE
  make_trees.py wf-lists ROOT FOLDERS SUBFOLDERS LAYOUT SURVIVORS FOLDER_LIST REGISTERED_LIST
  make_trees.py wf ROOT FOLDERS SUBFOLDERS LAYOUT
"""
import itertools
import multiprocessing
import os
import random
import sys

FILE_TIME_NS = 1_700_000_000 * 10**9  # every WF file's modification time
SEED = 20240601
# Tried in turn until one gives names whose listing order suits both programs.
NAME_PREFIXES = "kmpqrstwxz"
LETTERS = "abcdef"


def build_em(root, folders, per_group):
    os.mkdir(root)
    root_fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    for group in range((folders + per_group - 1) // per_group):
        name = "d%03d" % group
        os.mkdir(name, dir_fd=root_fd)
        fd = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=root_fd)
        for leaf in range(min(per_group, folders - group * per_group)):
            os.mkdir("e%04d" % leaf, dir_fd=fd)
        os.close(fd)
    os.close(root_fd)


def find_layout(probe):
    """Six names in their creation order with roles: A and a are copies of each other, so are B
    and b; D has A's size but other contents; U is unique. The file that stays of each pair (A,
    B) comes first both by name (jdupes keeps that one) and in the folder's listing (Dustra
    keeps that one, the modification times being equal)."""
    os.mkdir(probe)
    for prefix in NAME_PREFIXES:
        names = [prefix + letter + ".txt" for letter in LETTERS]
        for label, order in (("forward", names), ("backward", names[::-1])):
            folder = os.path.join(probe, prefix + "-" + label)
            os.mkdir(folder)
            for name in order:
                open(os.path.join(folder, name), "wb").close()
            listed = {name: i for i, name in enumerate(os.listdir(folder))}
            # combinations() keeps name order: x < y
            pairs = [(x, y) for x, y in itertools.combinations(names, 2) if listed[x] < listed[y]]
            for (a1, a2), (b1, b2) in itertools.combinations(pairs, 2):
                if len({a1, a2, b1, b2}) == 4:
                    rest = [n for n in names if n not in (a1, a2, b1, b2)]
                    roles = {a1: "A", a2: "a", b1: "B", b2: "b", rest[0]: "D", rest[1]: "U"}
                    return [(name, roles[name]) for name in order]
    sys.exit("make_trees.py: no file names list in an order that suits both programs")


def read_layout(path):
    with open(path) as stream:
        return [tuple(line.split()) for line in stream if line.strip()]


def fill_registered(job):
    root, index, subfolders, layout = job
    folder = os.path.join(root, "r%03d" % index)
    os.mkdir(folder)
    folder_fd = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    flags = os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC
    for sub in range(subfolders):
        rng = random.Random(SEED + index * 1000 + sub)
        size_a, size_b, size_u = rng.sample(range(64, 4000), 3)
        a = rng.randbytes(size_a)
        b = rng.randbytes(size_b)
        contents = {"A": a, "a": a, "D": a[:-1] + bytes([a[-1] ^ 0xFF]), "B": b, "b": b,
                    "U": rng.randbytes(size_u)}
        name = "s%03d" % sub
        os.mkdir(name, dir_fd=folder_fd)
        fd = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=folder_fd)
        for file_name, role in layout:
            out = os.open(file_name, flags, 0o644, dir_fd=fd)
            os.write(out, contents[role])
            os.utime(out, ns=(FILE_TIME_NS, FILE_TIME_NS))
            os.close(out)
        os.close(fd)
    os.close(folder_fd)


def build_wf(root, folders, subfolders, layout_file):
    layout = read_layout(layout_file)
    os.mkdir(root)
    jobs = [(root, i, subfolders, layout) for i in range(folders)]
    with multiprocessing.Pool(min(8, os.cpu_count() or 1)) as pool:
        pool.map(fill_registered, jobs, chunksize=1)


def write_wf_lists(root, folders, subfolders, layout_file, survivors, folder_list, registered_list):
    """The files that stay after WF (relative, in byte order), every folder of the tree (each
    registered folder after its subfolders) and the registered folders."""
    kept = sorted(name for name, role in read_layout(layout_file) if role.isupper())
    with open(survivors, "w") as out:
        for i in range(folders):
            for sub in range(subfolders):
                for name in kept:
                    out.write("r%03d/s%03d/%s\n" % (i, sub, name))
    with open(folder_list, "w") as out, open(registered_list, "w") as registered_out:
        for i in range(folders):
            registered = os.path.join(root, "r%03d" % i)
            for sub in range(subfolders):
                out.write(os.path.join(registered, "s%03d" % sub) + "\n")
            out.write(registered + "\n")
            registered_out.write(registered + "\n")


def main(argv):
    if argv[1] == "em":
        build_em(argv[2], int(argv[3]), int(argv[4]))
    elif argv[1] == "wf-layout":
        for name, role in find_layout(argv[2]):
            print(name, role)
    elif argv[1] == "wf":
        build_wf(argv[2], int(argv[3]), int(argv[4]), argv[5])
    elif argv[1] == "wf-lists":
        write_wf_lists(argv[2], int(argv[3]), int(argv[4]), argv[5], argv[6], argv[7], argv[8])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
PY

mkdir -p "$work"
rm -rf "$em_tree" "$wf_tree" "$work/wf-probe"
python3 "$generator" wf-layout "$work/wf-probe" >"$scratch/wf-layout"
rm -rf "$work/wf-probe"

sync_tree() { sync -f "$1" 2>/dev/null || sync; }
build_em_tree() {
    rm -rf "$em_tree"
    python3 "$generator" em "$em_tree" "$em_folders" "$em_group"
    sync_tree "$em_tree"
}
build_wf_tree() {
    rm -rf "$wf_tree"
    python3 "$generator" wf "$wf_tree" "$wf_folders" "$wf_subfolders" "$scratch/wf-layout"
    sync_tree "$wf_tree"
}
python3 "$generator" wf-lists "$wf_tree" "$wf_folders" "$wf_subfolders" "$scratch/wf-layout" \
    "$wf_survivors" "$wf_list" "$scratch/wf-registered"

# --- data folders ---------------------------------------------------------------------------
rm -rf "$em_data" "$wf_data"
python3 "$here/settings_image.py" "$em_data" --codes EM --subfolders "$em_tree" >/dev/null
python3 "$here/settings_image.py" "$wf_data" --codes WF --subfolders \
    --folders-from "$scratch/wf-registered" >/dev/null

check_folders() { # data expected
    local printed
    printed=$("$dustra_cli" --data-dir "$1" folders)
    if [[ $printed != "$2" ]]; then
        echo "many_tasks.sh: dustra-cli --data-dir $1 folders printed:" >&2
        echo "$printed" | head -n 5 >&2
        echo "expected:" >&2
        echo "$2" | head -n 5 >&2
        exit 1
    fi
}
check_folders "$em_data" "$(printf 'entryCount 1\n0 %s/ EM' "$em_tree")"
check_folders "$wf_data" "$(printf 'entryCount %d\n' "$wf_folders"
    for ((i = 0; i < wf_folders; i++)); do printf '%d %s/r%03d/ WF\n' "$i" "$wf_tree" "$i"; done)"

set_option() { printf '[Dustra]\nOPTION=%s\n' "$2" >"$1/Dustra.ini"; }

# --- checks ---------------------------------------------------------------------------------
# Each sets check_note to what went wrong; status 0 when the tree is as it should be.
check_em_tree() {
    local left
    if [[ ! -d $em_tree ]]; then
        check_note="the registered folder is gone"
        return 1
    fi
    left=$(find "$em_tree" -mindepth 1 | wc -l)
    ((left == 0)) || { check_note="$left items left below the registered folder"; return 1; }
}
wf_state() { find "$wf_tree" -type f -printf '%P\n' | LC_ALL=C sort; }
check_wf_tree() { # reference survivors
    wf_state >"$scratch/wf-now"
    if ! cmp -s "$scratch/wf-now" "$1"; then
        check_note="survivors differ from $2: $(LC_ALL=C comm -3 "$scratch/wf-now" "$1" | wc -l) files ($(LC_ALL=C comm -23 "$scratch/wf-now" "$1" | wc -l) extra, $(LC_ALL=C comm -13 "$scratch/wf-now" "$1" | wc -l) missing)"
        return 1
    fi
    [[ $(find "$wf_tree" -mindepth 1 -type d | wc -l) == $((wf_tasks)) ]] ||
        { check_note="folders of the tree changed"; return 1; }
}
check_rows() { # output expected-rows
    local rows
    rows=$(grep -c '^[0-9]\{4\}/' "$1" || true)
    ((rows == $2)) || { check_note="$rows result rows, $2 tasks expected"; return 1; }
}
check_em_find() { check_em_tree; }
check_em_dustra() { check_em_tree && check_rows "$scratch/out" "$em_tasks"; }
check_wf_jdupes() { check_wf_tree "$wf_survivors" "the expected survivors"; }
check_wf_dustra() {
    check_wf_tree "$scratch/wf-jdupes-survivors" "jdupes's" && check_rows "$scratch/out" "$wf_tasks"
}

# --- measuring ------------------------------------------------------------------------------
# measure_run LABEL PREPARE CHECK COMMAND...: one run of COMMAND after PREPARE (untimed),
# followed by CHECK; its wall time, peak resident size, exit code and verdict are added to the
# label's. The runs of a peer and of Dustra's modes are interleaved (one of each in turn), so
# that a machine whose disk or load drifts during the benchmark shifts them alike.
declare -A med lo hi rss rcs verdict notes
measure_run() {
    local label=$1 prepare=$2 check=$3
    shift 3
    local rc=0 start end
    $prepare
    start=$EPOCHREALTIME
    (cd "$scratch/cwd" && exec /usr/bin/time -f '%M' -o "$scratch/rss" "$@") \
        >"$scratch/out" 2>"$scratch/stderr" || rc=$?
    end=$EPOCHREALTIME
    echo "$rc" >>"$scratch/codes.$label"
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }') $(tail -n 1 "$scratch/rss")" >>"$scratch/times.$label"
    check_note=
    if ! $check; then
        echo 1 >"$scratch/failed.$label"
        notes[$label]=$check_note
        echo "  $label: check FAILED: $check_note" >&2
    fi
    if ((rc != 0)); then
        echo "  $label: exit code $rc; last standard error:" >&2
        tail -n 3 "$scratch/stderr" | cut -c1-300 >&2
    fi
}
# summarize LABEL WHAT: the label's wall median, min and max (s), peak resident MB (the largest
# of the runs), the exit codes seen and the check's verdict.
summarize() {
    local label=$1 times=$scratch/times.$1
    med[$label]=$(sort -n "$times" | awk -v n="$runs" 'NR == int((n + 1) / 2) { print $1 }')
    lo[$label]=$(sort -n "$times" | awk 'NR == 1 { print $1 }')
    hi[$label]=$(sort -n "$times" | awk 'END { print $1 }')
    rss[$label]=$(awk '{ if ($2 > m) m = $2 } END { printf "%.1f", m / 1024 }' "$times")
    rcs[$label]=$(sort -u "$scratch/codes.$label" | tr '\n' ' ' | sed 's/ $//')
    if [[ -e $scratch/failed.$label || ${rcs[$label]} != 0 ]]; then
        verdict[$label]=FAIL
    else
        verdict[$label]=PASS
    fi
    echo "$2"
    echo "  median ${med[$label]} s (${lo[$label]}-${hi[$label]}), peak ${rss[$label]} MB, exit ${rcs[$label]}, check ${verdict[$label]}"
}
mkdir -p "$scratch/cwd"

echo
echo "Dustra many-tasks benchmark: $build_type build in $build_dir, $(nproc) cores," \
    "$(findmnt -n -o FSTYPE -T "$work" 2>/dev/null || echo '?') work folder $work, $(date -u +%F)"
echo "EM: $em_folders empty folders in $em_groups folders, $em_tasks tasks;" \
    "WF: $wf_folders folders x $wf_subfolders subfolders of 6 files (2 copies), $wf_tasks tasks"
echo "$runs interleaved rounds (the peer, then each mode), every run on a freshly built tree; wall seconds"

# One interleaved round after another: the peer, then dustra-cli running CODE on DATA in every
# OPTION mode. Arguments: row prefix, code, data folder, the functions that build a fresh tree
# and check what Dustra's run left, then the peer's label, check and command.
time_workload() {
    local row=$1 code=$2 data=$3 prepare=$4 check=$5 peer=$6 peer_check=$7 i mode
    shift 7
    echo "timing $runs rounds: $* ; then dustra-cli --data-dir $data run $code (OPTION ${modes[*]})"
    for ((i = 0; i < runs; i++)); do
        measure_run "$peer" "$prepare" "$peer_check" "$@"
        [[ $peer != wf-jdupes ]] || wf_state >"$scratch/wf-jdupes-survivors"
        for mode in "${modes[@]}"; do
            set_option "$data" "$mode"
            measure_run "$row-$mode" "$prepare" "$check" "$dustra_cli" --data-dir "$data" run "$code"
        done
    done
    summarize "$peer" "$peer: $*"
    for mode in "${modes[@]}"; do
        summarize "$row-$mode" "dustra-cli run $code (OPTION=$mode)"
    done
}

prepare_em() { build_em_tree; }
time_workload em EM "$em_data" prepare_em check_em_dustra em-find check_em_find \
    find "$em_tree" -mindepth 1 -empty -type d -delete
((keep)) || rm -rf "$em_tree"

prepare_wf() { build_wf_tree; }
time_workload wf WF "$wf_data" prepare_wf check_wf_dustra wf-jdupes check_wf_jdupes \
    xargs -a "$wf_list" -d '\n' -n 1 jdupes -q -d -N
((keep)) || rm -rf "$wf_tree"

# --- figures --------------------------------------------------------------------------------
at_most() { awk -v v="$1" -v l="$2" 'BEGIN { print (v <= l) ? "PASS" : "FAIL" }'; }
echo
echo "== figures: wall seconds, median [min-max] of $runs runs; peak resident MB, the largest of the runs"
printf '%-9s %7s  %-25s %-7s %-25s %6s %6s %-6s %8s %8s %8s  %s\n' row tasks "dustra-cli" peer \
    "peer time" ratio target result "ms/task" "MB" "peer MB" check
failures=0
summary=()
row() { # name workload mode tasks peer-label peer-name target
    local label=$2-$3 peer=$5 ratio over result check
    ratio=$(awk -v a="${med[$label]}" -v b="${med[$peer]}" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 999 }')
    over=$(awk -v a="${med[$label]}" -v b="${med[$peer]}" -v n="$4" 'BEGIN { printf "%.4f", (a - b) * 1000 / n }')
    result=$(at_most "$ratio" "$7")
    check=${verdict[$label]}
    [[ ${verdict[$peer]} == PASS ]] || check="$check (peer FAIL)"
    [[ $check == PASS ]] || failures=1
    printf '%-9s %7d  %-25s %-7s %-25s %6s %6s %-6s %8s %8s %8s  %s\n' "$1" "$4" \
        "${med[$label]} [${lo[$label]}-${hi[$label]}]" "$6" \
        "${med[$peer]} [${lo[$peer]}-${hi[$peer]}]" "$ratio" "$7" "$result" "$over" \
        "${rss[$label]}" "${rss[$peer]}" "$check"
    summary+=("$1 $ratio $result")
}
for mode in "${modes[@]}"; do
    row "EM opt $mode" em "$mode" "$em_tasks" em-find find "$em_target"
done
for mode in "${modes[@]}"; do
    row "WF opt $mode" wf "$mode" "$wf_tasks" wf-jdupes jdupes "$wf_target"
done
echo "(ratio: dustra-cli's median over the peer's; target: the ratio at most; ms/task: (dustra-cli - peer) / tasks)"
for label in em-find wf-jdupes em-0 em-1 em-2 wf-0 wf-1 wf-2; do
    [[ -z ${notes[$label]:-} ]] || echo "check $label: ${notes[$label]}"
done
printf -v joined '%s, ' "${summary[@]}"
echo "summary: checks $( ((failures)) && echo FAIL || echo PASS); ${joined%, }"
((!failures))
