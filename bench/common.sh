# SPDX-License-Identifier: GPL-3.0-or-later
# What the benchmark scripts share; each sources it first. Sets here (this folder), source_dir
# (the repository) and build_dir (DUSTRA_BUILD_DIR, default <repository>/build).
# shellcheck shell=bash
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(dirname "$here")
build_dir=${DUSTRA_BUILD_DIR:-$source_dir/build}

# Prints the calling script's header comment, its help, and ends it.
show_help() {
    awk 'NR > 1 && !/^#/ { exit } NR > 1 { sub(/^# ?/, ""); print }' "$0"
    exit 0
}

# Configures the build folder (a no-op once it is) and builds the given targets.
build_targets() {
    cmake -S "$source_dir" -B "$build_dir" -G Ninja >/dev/null
    cmake --build "$build_dir" --target "$@" >/dev/null
}
