#!/usr/bin/env bash
# The build's layering check on a small tree of layers: an include of a higher layer's header
# fails and is named, includes of the layers a folder uses pass, and a nested folder is a layer
# of its own (its parent's headers are above it).
#
#   bash layering_test.sh CheckLayering.cmake
set -euo pipefail
script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/low" "$work/high/sub"
printf '#include "high/b.h"\n#include <vector>\n' >"$work/low/a.h"
printf '#include "low/a.h"\n#include "high/sub/c.h"\n#include "generated/x.h"\n' >"$work/high/b.cpp"
printf '#include "high/b.h"\n' >"$work/high/sub/c.h"
check() { # folder allowed
    cmake -DSOURCE_DIR="$work" -DFOLDER="$1" -DALLOWED="$2" -DLAYERS=low,high/sub,high \
        -DSTAMP="$work/stamp" -P "$script" 2>&1
}
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -f "$work/stamp"
if out=$(check low ""); then fail "low/ including high/ passed"; fi
grep -qF 'low/a.h: #include "high/b.h" (high/)' <<<"$out" || fail "the upward include is not named: $out"
[[ ! -e $work/stamp ]] || fail "a failed check left its stamp"

check high low,high/sub >/dev/null || fail "high/ using low/ and high/sub/ was refused"
[[ -e $work/stamp ]] || fail "a clean check wrote no stamp"

if out=$(check high/sub low); then fail "high/sub/ including its parent high/ passed"; fi
grep -qF 'high/sub/c.h: #include "high/b.h" (high/)' <<<"$out" || fail "not named: $out"
echo PASS
