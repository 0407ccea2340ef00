#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The build's layering (cmake/Layering.cmake) on a small project of three layers: low; high/sub,
# which uses low; and high around it, which uses both. Each case adds one file or link to the
# clean tree, then configures and builds it: an include or a link that reaches a layer above or
# beside its own, in any form, stops configuration or the build and is named; so does a folder
# of C++ files in no layer, and a table whose layer uses one given after it.
#
#   bash layering_test.sh CMAKE_DIR CMAKE GENERATOR MAKE_PROGRAM
set -euo pipefail
layering=$1 cmake=$2 generator=$3 make_program=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

table='low:;high/sub:;low;high:;low;high/sub'
clean=$work/clean
mkdir -p "$clean/low" "$clean/high/sub"
cat >"$clean/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(layering_fixture LANGUAGES NONE)
include($layering/Layering.cmake)
dustra_layers(\${TABLE})
add_subdirectory(low)
add_subdirectory(high)
EOF
printf 'add_library(low_lib INTERFACE)\ntarget_link_libraries(low_lib INTERFACE ${LOW_LINKS})\n' \
    >"$clean/low/CMakeLists.txt"
printf 'add_library(high_lib INTERFACE)\ntarget_link_libraries(high_lib INTERFACE low_lib)\n' \
    >"$clean/high/CMakeLists.txt"
printf '#include "./b.h"\n#include <vector>\n' >"$clean/low/a.h"
: >"$clean/low/b.h"
printf '#include "low/a.h"\n' >"$clean/high/c.h"
printf '#include "low/a.h"\n' >"$clean/high/sub/d.h"

tree=$work/tree
build=$work/build
configure() { # table low-links
    rm -rf "$build"
    "$cmake" -S "$tree" -B "$build" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program" \
        -DTABLE="$1" -DLOW_LINKS="$2" 2>&1
}
build() { "$cmake" --build "$build" 2>&1; }

# name | table | low's links | file | its lines | fails in (configure, build or -) | message
cases=(
    "every allowed form|$table||high/e.cpp|#include \"low/a.h\" // a; b\n#include <high/sub/d.h>\n#include \"../low/b.h\"\n#include \"sub/d.h\"\n#include \"./c.h\"\n#include \"generated/x.h\"\n#include \"../../outside.h\"\n#include <vector>|-|"
    "quoted|$table||low/f.h|#include \"high/c.h\"|build|low/f.h: #include \"high/c.h\" (high/)"
    "angle brackets|$table||low/f.h|#include <high/c.h>|build|low/f.h: #include <high/c.h> (high/)"
    "relative|$table||low/f.h|#include \"../high/c.h\"|build|low/f.h: #include \"../high/c.h\" = high/c.h (high/)"
    "relative, not there yet|$table||low/f.h|#include \"../high/generated.h\"|build|low/f.h: #include \"../high/generated.h\" = high/generated.h (high/)"
    "into the layer around|$table||high/sub/f.h| #  include \"./../c.h\"|build|high/sub/f.h: #include \"./../c.h\" = high/c.h (high/)"
    "beside the includer|low:;high/sub:;low;high:;low||high/f.cpp|#include \"sub/d.h\"|build|high/f.cpp: #include \"sub/d.h\" = high/sub/d.h (high/sub/)"
    "unlisted folder in a layer|$table||low/deeper/f.cpp|#include \"high/c.h\"|build|low/deeper/f.cpp: #include \"high/c.h\" (high/)"
    "folder in no layer|$table||other/f.cpp||configure|other/ (other/f.cpp)"
    "link|$table|high_lib|||configure|low_lib (low/) links high_lib (high/); low/ uses no layer"
    "link in an expression|$table|\$<LINK_ONLY:high_lib>|||configure|low_lib (low/) links high_lib (high/)"
    "table out of order|low:;high;high/sub:;high:||||configure|low/ uses high/, which is not a layer given before it"
)
for case in "${cases[@]}"; do
    IFS='|' read -r name case_table links file lines fails message <<<"$case"
    rm -rf "$tree"
    cp -r "$clean" "$tree"
    if [[ -n $file ]]; then
        mkdir -p "$(dirname "$tree/$file")"
        printf '%b\n' "$lines" >"$tree/$file"
    fi
    if ! out=$(configure "$case_table" "$links"); then
        [[ $fails == configure ]] || fail "$name: configuration failed: $out"
        grep -qF "$message" <<<"$out" || fail "$name: not named: $out"
        continue
    fi
    [[ $fails != configure ]] || fail "$name: configuration passed"
    if ! out=$(build); then
        [[ $fails == build ]] || fail "$name: the build failed: $out"
        grep -qF "$message" <<<"$out" || fail "$name: not named: $out"
        continue
    fi
    [[ $fails == - ]] || fail "$name: the build passed"
done

# A file changed or added after a clean build is checked again, and the fixed tree passes.
rm -rf "$tree"
cp -r "$clean" "$tree"
configure "$table" "" >/dev/null || fail "the clean tree does not configure"
build >/dev/null || fail "the clean tree does not build"
printf '#include "high/c.h"\n' >>"$tree/low/a.h"
if out=$(build); then fail "an upward include added to a checked file passed"; fi
grep -qF 'low/a.h: #include "high/c.h" (high/)' <<<"$out" || fail "not named: $out"
cp "$clean/low/a.h" "$tree/low/a.h"
build >/dev/null || fail "the fixed file is still refused"
printf '#include <high/c.h>\n' >"$tree/low/g.h"
if out=$(build); then fail "a new file with an upward include passed"; fi
grep -qF 'low/g.h: #include <high/c.h> (high/)' <<<"$out" || fail "not named: $out"
echo PASS
