#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The programs load no library from the folder they are started in: libraries planted there
# under the names the programs open (the file-list library, the event-log library) leave a mark
# when loaded, and none may be left after dustra-cli runs from that folder, also as a copy
# without the file-list library beside it (which then looks the library up by its name). Their
# RUNPATH, which dlopen also searches for the event-log library, has no empty entry (one means
# the current folder).
#
#   bash planted_library_test.sh BIN-DIR PLANTED-LIBRARY
set -euo pipefail
bin=$1 planted=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
mkdir -m 700 "$work/runtime" "$work/data" "$work/here"
for name in libVimoModule.so libTracely.so; do
    cp "$planted" "$work/here/$name"
done
export PLANTED_MARK=$work/mark XDG_RUNTIME_DIR=$work/runtime DUSTRA_DATA_DIR=$work/data
export QT_QPA_PLATFORM=offscreen HOME=$work
cd "$work/here"
"$bin/dustra-cli" run WF --dry-run >/dev/null 2>&1 || fail "dustra-cli run WF --dry-run failed"
[[ ! -e $PLANTED_MARK ]] || fail "dustra-cli loaded a library from the current folder"
mkdir "$work/copy"
cp "$bin/dustra-cli" "$work/copy/"
if "$work/copy/dustra-cli" run WF --dry-run >/dev/null 2>&1; then
    fail "a copy without the file-list library ran all the same"
fi
[[ ! -e $PLANTED_MARK ]] || fail "a copy of dustra-cli loaded a library from the current folder"
for program in dustra dustra-cli; do
    runpath=$(readelf -d "$bin/$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
    [[ :$runpath: != *::* ]] || fail "$program's RUNPATH [$runpath] has an empty entry"
done
echo "ok"
