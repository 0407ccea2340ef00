#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The start-up benchmark: what `dustra-cli run SW --dry-run` costs over an empty registered
# folder, where nearly everything is start-up: loading the program and the file-list library,
# the options and the settings image. Runs every given dustra-cli in turn, one run of each
# after the other (so that a machine whose load drifts shifts them alike), and prints the
# median and best wall time, the median CPU time, the peak resident size and the page faults.
#
#   bench/startup.sh [--runs N] [DUSTRA_CLI ...]
#
#   --runs N    runs of each (default 40)
#   DUSTRA_CLI  the programs to compare (default: the build folder's bin/dustra-cli)
#
# Environment: DUSTRA_BUILD_DIR (default <repository>/build). perf stat -r 20 gives the same
# figures with their spread, one program at a time:
#   perf stat -r 20 DUSTRA_CLI --data-dir DATA run SW --dry-run
set -euo pipefail

# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
runs=40
programs=()
while (($#)); do
    case $1 in
    --runs) runs=$2; shift ;;
    -h | --help) show_help ;;
    *) programs+=("$1") ;;
    esac
    shift
done
((${#programs[@]})) || programs=("$build_dir/bin/dustra-cli")
[[ -x /usr/bin/time ]] || { echo "startup.sh: /usr/bin/time is missing (apt-get install time)" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/empty"
python3 "$here/settings_image.py" "$scratch/data" "$scratch/empty" SW >/dev/null

for ((i = 0; i < runs; i++)); do
    for p in "${!programs[@]}"; do
        start=$EPOCHREALTIME
        /usr/bin/time -f '%U %S %M %R' -o "$scratch/time" "${programs[$p]}" \
            --data-dir "$scratch/data" run SW --dry-run >/dev/null
        end=$EPOCHREALTIME
        echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.5f", b - a }') $(cat "$scratch/time")" \
            >>"$scratch/times.$p"
    done
done

printf '%-50s %10s %10s %10s %9s %7s\n' program "median ms" "best ms" "CPU ms" "peak MB" faults
for p in "${!programs[@]}"; do
    median_cpu=$(awk '{ printf "%.0f\n", ($2 + $3) * 1000 }' "$scratch/times.$p" | sort -n |
        awk -v n="$runs" 'NR == int((n + 1) / 2)')
    sort -n "$scratch/times.$p" | awk -v n="$runs" -v name="${programs[$p]}" -v cpu="$median_cpu" '
        { wall[NR] = $1; if ($4 > peak) peak = $4; faults[NR] = $5 }
        END {
            m = int((n + 1) / 2)
            printf "%-50s %10.1f %10.1f %10d %9.1f %7d\n", name, wall[m] * 1000, wall[1] * 1000,
                cpu, peak / 1024, faults[m]
        }'
done
