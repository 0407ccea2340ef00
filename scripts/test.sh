#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what the build needs, checks the formatting, then builds and runs the tests four ways:
#   build/           every test, normal build
#   build/sanitize/  every test, AddressSanitizer and UndefinedBehaviorSanitizer
#   build/tsan/      the tests that use threads (platform, core, commands), ThreadSanitizer
#   build/fuzz/      every fuzz target, clang and libFuzzer, a few seconds each from its seeds
# and prints how long each stage took. DUSTRA_BUILD_ROOT puts the four folders elsewhere
# (default build/); DUSTRA_FUZZ_SECONDS sets the time of each fuzz target (default 5).
set -euo pipefail
cd "$(dirname "$0")/.."

root=$(realpath -m "${DUSTRA_BUILD_ROOT:-build}")
fuzz_seconds=${DUSTRA_FUZZ_SECONDS:-5}
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# die_after_fork=0: a forked child starts helper threads of its own (platform/ParallelWork).
export TSAN_OPTIONS="suppressions=$PWD/tests/tsan.supp second_deadlock_stack=1 die_after_fork=0"

# Each stage's time, printed at the end whether the stages passed or not.
times=()
stage() {
    local name=$1
    shift
    local start=$SECONDS status=0
    echo "== $name"
    "$@" || status=$?
    times+=("$(printf '%-16s %4d s' "$name" $((SECONDS - start)))$([ $status -eq 0 ] || echo ' failed')")
    return $status
}
print_times() {
    echo "== stage times"
    printf '%s\n' "${times[@]}" "$(printf '%-16s %4d s' total "$SECONDS")"
}
trap print_times EXIT

# Every source file of the checkout, new ones included; a file deleted but not yet committed is
# no longer there to check.
check_formatting() {
    local listed sources=()
    mapfile -t listed < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h' \
        2>/dev/null || find . -name '*.cpp' -o -name '*.h')
    for file in "${listed[@]}"; do
        [ ! -f "$file" ] || sources+=("$file")
    done
    clang-format --dry-run --Werror "${sources[@]}"
}

# Configures dir with the options given and builds it (the targets after "--", or all).
build() {
    local dir=$1
    shift
    local options=() targets=()
    while [ $# -gt 0 ] && [ "$1" != "--" ]; do
        options+=("$1")
        shift
    done
    [ $# -eq 0 ] || targets=(--target "${@:2}")
    cmake -S . -B "$dir" -G Ninja "${options[@]}" >/dev/null || return
    cmake --build "$dir" -j "$jobs" "${targets[@]}"
}

# ThreadSanitizer maps its shadow at fixed addresses, which the wider address randomisation of
# newer kernels (vm.mmap_rnd_bits above 28) can collide with; its tests run without it.
without_aslr() {
    if setarch "$(uname -m)" -R true 2>/dev/null; then
        setarch "$(uname -m)" -R "$@"
    else
        "$@"
    fi
}

thread_tests='^(platform_tests|core_tests|commands_tests)\.'

stage "install" bash scripts/install-deps.sh
stage "formatting" check_formatting

stage "build" build "$root" -DCMAKE_BUILD_TYPE=RelWithDebInfo
stage "test" ctest --test-dir "$root" --output-on-failure -j "$jobs"

stage "build asan" build "$root/sanitize" -DCMAKE_BUILD_TYPE=Debug -DDUSTRA_SANITIZE=ON
stage "test asan" ctest --test-dir "$root/sanitize" --output-on-failure -j "$jobs"

stage "build tsan" build "$root/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDUSTRA_TSAN=ON -- \
    platform_tests core_tests commands_tests
stage "test tsan" without_aslr ctest --test-dir "$root/tsan" --output-on-failure -j "$jobs" \
    -R "$thread_tests"

stage "fuzz" env FUZZ_BUILD="$root/fuzz" bash bench/fuzz.sh "$fuzz_seconds"

echo "== all tests passed"
