#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# vimo-list end to end: what a person running it sees for ordinary and awkward folders.
# Usage: vimo_list_test.sh PATH-TO-VIMO-LIST
set -uo pipefail

vimo_list=$1
work=$(mktemp -d /tmp/dustra-cli-test-XXXXXX)
chmod 755 "$work"
trap 'chmod -R u+rwx "$work" 2>/dev/null; rm -rf "$work"' EXIT
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# run NAME ARGS...: runs vimo-list, leaving stdout, stderr and the exit status in files.
run() {
    local name=$1
    shift
    timeout 20 "$@" >"$work/$name.out" 2>"$work/$name.err"
    echo $? >"$work/$name.status"
}

expect_status() { [ "$(cat "$work/$1.status")" = "$2" ] || fail "$1: exit status $(cat "$work/$1.status"), expected $2"; }
expect_code() { grep -qx "code $2" "$work/$1.err" || fail "$1: stderr lacks 'code $2': $(cat "$work/$1.err")"; }
expect_rows() { [ "$(wc -l <"$work/$1.out")" -eq "$2" ] || fail "$1: $(wc -l <"$work/$1.out") rows, expected $2"; }

# Bad usage is refused with the usage text.
run usage "$vimo_list"
expect_status usage 2
grep -q '^usage: vimo-list' "$work/usage.err" || fail "usage: no usage text"
run bad-number "$vimo_list" --mode x "$work"
expect_status bad-number 2

# A pattern longer than a path buffer is refused, not cut.
long="$work/$(printf 'x%.0s' $(seq 1 300))/*.*"
run long "$vimo_list" "$long"
expect_status long 2
grep -q 'longer than 261' "$work/long.err" || fail "long: no clear refusal"

# A missing folder lists nothing and reports 1011.
run missing "$vimo_list" "$work/missing"
expect_status missing 0
expect_code missing 1011
expect_rows missing 0

# Names that are not UTF-8 come out as the file system's own bytes.
mkdir -p "$work/names"
odd=$(printf 'caf\xe9\xff.txt')
: >"$work/names/$odd"
: >"$work/names/日本語.txt"
run names "$vimo_list" --keys "$work/names"
expect_code names 0
expect_rows names 2
cut -f1 "$work/names.out" | grep -qxF "$odd" || fail "names: the odd name's bytes changed"
cut -f1 "$work/names.out" | grep -qxF "日本語.txt" || fail "names: the Japanese name is missing"

# Links to the folder itself, its parent and outside the tree are listed, never entered.
mkdir -p "$work/links/sub" "$work/outside"
: >"$work/links/sub/inner.txt"
: >"$work/outside/secret.txt"
ln -s . "$work/links/loop"
ln -s .. "$work/links/sub/up"
ln -s "$work/outside" "$work/links/out"
run links "$vimo_list" --mode 2 --descend "$work/links"
expect_status links 0
cut -f1 "$work/links.out" | sort >"$work/links.names"
printf '%s\n' loop out sub/inner.txt sub/up | diff - "$work/links.names" >/dev/null ||
    fail "links: rows $(tr '\n' ' ' <"$work/links.names")"
grep -q secret "$work/links.out" && fail "links: listed a file outside the tree"

# An unreadable folder is skipped; the rest is listed. As root, drop to nobody to make it real.
mkdir -p "$work/locked/closed" "$work/locked/open"
: >"$work/locked/closed/hidden.txt"
: >"$work/locked/open/visible.txt"
chmod 000 "$work/locked/closed"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
# The build folder may be closed to nobody: run a copy from the work folder.
mkdir -p "$work/bin"
cp "$vimo_list" "$(dirname "$vimo_list")/libVimoModule.so" "$work/bin/"
chmod -R a+rX "$work/bin"
run locked "${as_user[@]}" "$work/bin/vimo-list" --mode 2 --descend "$work/locked"
expect_status locked 0
expect_code locked 1011
[ "$(cut -f1 "$work/locked.out")" = "open/visible.txt" ] || fail "locked: rows $(cut -f1 "$work/locked.out")"
chmod 755 "$work/locked/closed"

# --sort 1 orders by size (then date), ascending on the first sort.
mkdir -p "$work/sizes"
head -c 300 /dev/zero >"$work/sizes/large"
head -c 2 /dev/zero >"$work/sizes/small"
head -c 40 /dev/zero >"$work/sizes/medium"
run sorted "$vimo_list" --keys --sort 1 "$work/sizes"
[ "$(cut -f1 "$work/sorted.out" | tr '\n' ' ')" = "small medium large " ] ||
    fail "sorted: order $(cut -f1 "$work/sorted.out" | tr '\n' ' ')"
[ "$(cut -f2 "$work/sorted.out" | head -1)" = "2 バイト" ] || fail "sorted: size text"

# Rows that cannot be written (a full disk) are named and fail the listing; the code still comes.
timeout 20 "$vimo_list" "$work/sizes" >/dev/full 2>"$work/full.err"
echo $? >"$work/full.status"
expect_status full 1
expect_code full 0
grep -q 'cannot write standard output: No space left on device' "$work/full.err" ||
    fail "full: no clear message: $(cat "$work/full.err")"

# Without its library next to it or on the search path, it says so.
mkdir -p "$work/alone"
cp "$vimo_list" "$work/alone/"
run alone env LD_LIBRARY_PATH= "$work/alone/vimo-list" "$work/sizes"
expect_status alone 1
grep -q 'cannot load libVimoModule.so' "$work/alone.err" || fail "alone: no clear message"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed" >&2
    exit 1
fi
echo "vimo-list: all checks passed"
