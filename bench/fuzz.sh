#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers on) and
# runs them side by side for a bounded time each, starting from the seeds checked in under
# tests/fuzz/corpus/<target>/, printing executions, speed and findings. Exits non-zero when a
# target does not build or finds a crash, a leak, a hang or a broken invariant.
#
#   bench/fuzz.sh [SECONDS-PER-TARGET]   (default 60)
#
# FUZZ_BUILD names the build folder (default build-fuzz/ in the checkout). What a run adds to a
# corpus is kept in <build>/corpus/<target>/ for the next run; crash inputs land in
# <build>/findings/<target>/, each run's output in <build>/<target>.log.
set -euo pipefail

seconds=${1:-60}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${FUZZ_BUILD:-$repo/build-fuzz}

# clang and its fuzzer runtime, besides what the build needs.
bash "$repo/scripts/install-deps.sh"
if ! command -v clang++ >/dev/null || ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null |
    grep -q 'install ok installed'; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq clang libclang-rt-14-dev
fi

CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -G Ninja -DDUSTRA_FUZZ=ON -DDUSTRA_SANITIZE=ON \
    -DDUSTRA_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
mapfile -t targets < <(ninja -C "$build" -t targets all | sed -n 's/^\([a-z-]*-fuzz\): .*/\1/p' | sort -u)
if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz.sh: no fuzz targets" >&2
    exit 1
fi
ninja -C "$build" "${targets[@]}" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
declare -A pids
for target in "${targets[@]}"; do
    seeds=$repo/tests/fuzz/corpus/$target
    if [ ! -d "$seeds" ]; then
        echo "fuzz.sh: $target has no seeds in tests/fuzz/corpus/$target/" >&2
        exit 1
    fi
    corpus=$build/corpus/$target
    findings=$build/findings/$target
    mkdir -p "$corpus" "$findings"
    # New inputs go to the first folder, so the checked-in seeds stay as they are.
    "$build/bin/$target" -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" "$seeds" >"$build/$target.log" 2>&1 &
    pids[$target]=$!
done

failed=()
printf '%-22s %10s %12s %10s %s\n' target seconds executions "exec/s" findings
for target in "${targets[@]}"; do
    log=$build/$target.log
    if wait "${pids[$target]}"; then
        result=none
    else
        result="CRASH (see $log and $build/findings/$target/)"
        failed+=("$target")
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    printf '%-22s %10s %12s %10s %s\n' "$target" "$seconds" "${runs:-?}" "${rate:-?}" "$result"
done
for target in "${failed[@]}"; do
    echo "== $target"
    grep -v '^#[0-9]\|^\s*NEW_FUNC' "$build/$target.log" | tail -n 60
done
echo "fuzz: $((${#targets[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
[ ${#failed[@]} -eq 0 ]
