#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The stop benchmark: how soon a task ends once it is asked to stop, in each phase (listing,
# sorting, comparing, deleting, trashing, moving, removing folders). Builds stop-bench and runs
# it; it builds its own trees in the work folder and removes them when it ends.
#
#   bench/stop.sh [--files N] [--runs N] [--at FRACTION] [--phases LIST] [--no-build]
#
#   --files N       files of the synthetic trees (default 20000)
#   --runs N        stopped runs per phase (default 5)
#   --at FRACTION   where in the phase the stop is asked, 0 to 1 (default 0.4)
#   --phases LIST   comma-separated phases (default all; see bench/StopBench.cpp)
#   --no-build      use the binary as it is
#
# Environment: DUSTRA_BENCH_DIR (work folder, default /tmp/dustra-bench), DUSTRA_BUILD_DIR
# (default <repository>/build).
set -euo pipefail

# shellcheck source=bench/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
work=${DUSTRA_BENCH_DIR:-/tmp/dustra-bench}
build=1
args=()

while (($#)); do
    case $1 in
    --files | --runs | --at | --phases) args+=("$1" "$2"); shift ;;
    --no-build) build=0 ;;
    -h | --help) show_help ;;
    *) echo "stop.sh: unknown argument $1" >&2; exit 2 ;;
    esac
    shift
done

if ((build)); then
    build_targets stop-bench
fi

mkdir -p "$work"
echo "Stop latency: $(nproc) cores, $(date -u +%F), $(df -T "$work" | awk 'NR == 2 { print $2 }')"
"$build_dir/bin/stop-bench" --dir "$work/stop" "${args[@]}"
