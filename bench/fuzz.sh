#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers on) and
# runs each for a bounded time, printing executions and findings.
#
#   bench/fuzz.sh [SECONDS-PER-TARGET]   (default 60)
#
# Corpora are kept in build-fuzz/corpus/<target>/ between runs; crash inputs land in
# build-fuzz/findings/<target>/.
set -euo pipefail

seconds=${1:-60}
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$repo/build-fuzz

# clang and its fuzzer runtime, besides what the build needs.
bash "$repo/scripts/install-deps.sh"
if ! command -v clang++ >/dev/null || ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null |
    grep -q 'install ok installed'; then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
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

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
printf '%-22s %10s %12s %10s %s\n' target seconds executions "exec/s" findings
for target in "${targets[@]}"; do
    corpus=$build/corpus/$target
    findings=$build/findings/$target
    mkdir -p "$corpus" "$findings"
    log=$build/$target.log
    if "$build/bin/$target" -max_total_time="$seconds" -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1; then
        result=none
    else
        result="CRASH (see $log and $findings/)"
        status=1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
    printf '%-22s %10s %12s %10s %s\n' "$target" "$seconds" "${runs:-?}" "${rate:-?}" "$result"
done
exit $status
