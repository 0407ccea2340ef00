#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package as CPack makes it from the build folder (dist/Packaging.cmake): lintian
# reports no error and no warning but those lintian-allowed.txt lets pass, and what lintian
# does not look at holds: the systemd user unit lies where the prefix /usr puts it and starts
# /usr/bin/dustra-cli, the desktop entry is named by the AppStream id, dpkg-shlibdeps named
# the libraries' packages, the changelog's entry is the package's version, the copyright file
# gives the text of every licence it names, and each ELF file has its debug information, under
# its build ID, in the -dbgsym package.
#
#   bash deb_test.sh BUILD-DIR CPACK VERSION UNITDIR ALLOWED INSTRUMENTED
# (UNITDIR as DUSTRA_SYSTEMD_USER_UNIT_DIR, empty for the prefix's choice; INSTRUMENTED 1 for a
# sanitizer or fuzzing build, which is not packaged)
set -euo pipefail
build=$1 cpack=$2 version=$3 unitdir=$4 allowed=$5 instrumented=$6
# 77: CTest's skip.
if ((instrumented)); then
    echo "SKIP: a build with a sanitizer or fuzzing coverage is not packaged"
    exit 77
fi
if ! command -v lintian >/dev/null; then
    echo "SKIP: lintian is not installed (scripts/install-deps.sh installs it)"
    exit 77
fi
# shellcheck source=tests/dist/work_folder.sh
source "$(dirname "${BASH_SOURCE[0]}")/work_folder.sh" "$build"
export LC_ALL=C.UTF-8

"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    fail "cpack -G DEB: $(cat "$work/cpack.log")"
shopt -s nullglob
debs=("$work/out/dustra_$version"-*.deb)
ddebs=("$work/out/dustra-dbgsym_$version"-*.ddeb)
shopt -u nullglob
((${#debs[@]} == 1)) || fail "cpack made no single dustra_$version-*.deb: $(ls "$work/out")"
((${#ddebs[@]} == 1)) || fail "cpack made no single dustra-dbgsym_$version-*.ddeb: $(ls "$work/out")"
deb=${debs[0]} ddeb=${ddebs[0]}

# ---- lintian ----
# Every tag lintian shows by default: errors, warnings and the informational ones. Lintian
# warns on its standard error that it runs as root, which is no tag.
if ! report=$(lintian --fail-on none --tag-display-limit 0 --display-info "$deb" "$ddeb" 2>&1)
then
    fail "lintian did not run: $report"
fi
echo "lintian:"
printf '%s\n' "$report"
# The allowed tags: the first word of each line, after the comments are taken out.
declare -A allow=()
while read -r tag _; do
    allow[$tag]=1
done < <(sed 's/#.*//' "$allowed" | grep -v '^[[:space:]]*$' || true)
unexpected=()
while read -r level package tag _; do
    [[ $level == W: && -n ${allow[$tag]:-} ]] || unexpected+=("$level $package $tag")
done < <(grep -E '^[EW]: ' <<<"$report" || true)
((${#unexpected[@]} == 0)) ||
    fail "lintian reports what lintian-allowed.txt does not let pass: ${unexpected[*]}"
for tag in "${!allow[@]}"; do
    grep -qE "^W: [^ ]+ $tag( |$)" <<<"$report" ||
        echo "NOTE: lintian no longer reports $tag; lintian-allowed.txt may drop it"
done

# ---- What the package holds ----
root=$work/root debug=$work/debug
dpkg-deb -x "$deb" "$root"
dpkg-deb -x "$ddeb" "$debug"

case $unitdir in
'') unit=$root/usr/lib/systemd/user/dustra-schedule.service ;;
/*) unit=$root$unitdir/dustra-schedule.service ;;
*) unit=$root/usr/$unitdir/dustra-schedule.service ;;
esac
[[ -f $unit ]] || fail "the unit is not at ${unit#"$root"}: $(dpkg-deb -c "$deb" | grep -F .service)"
line=$(grep '^ExecStart=' "$unit")
[[ $line == "ExecStart=/usr/bin/dustra-cli schedule" ]] || fail "the packaged unit starts \"$line\""

[[ -f $root/usr/share/applications/org.dustra.dustra.desktop ]] ||
    fail "no desktop entry org.dustra.dustra.desktop: $(ls "$root/usr/share/applications")"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6core6 libqt6widgets6 libsodium; do
    grep -qE "(^|, )${library}[a-z0-9]* " <<<"$depends" ||
        fail "Depends names no package of $library: $depends"
done

package_version=$(dpkg-deb -f "$deb" Version)
changelog=$root/usr/share/doc/dustra/changelog.Debian.gz
zcat "$changelog" >"$work/changelog"
entry=$(dpkg-parsechangelog -l "$work/changelog" -S Version) ||
    fail "dpkg-parsechangelog cannot read the changelog"
[[ $entry == "$package_version" ]] ||
    fail "the changelog's entry is $entry, the package's version $package_version"

# DEP-5: a Format line, and for each licence a Files paragraph names, a paragraph of its own
# with the text, or the Debian file holding it.
copyright=$root/usr/share/doc/dustra/copyright
head -1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not machine-readable: $(head -1 "$copyright")"
mapfile -t licences < <(awk '/^Files:/ { files = 1 } /^$/ { files = 0 }
                             files && /^License:/ { print $2 }' "$copyright" | sort -u)
((${#licences[@]} > 0)) || fail "no Files paragraph of the copyright file names a licence"
for licence in "${licences[@]}"; do
    text=$(awk -v name="$licence" '/^License:/ { on = !files && $2 == name && NF == 2 }
                                   /^Files:/ { files = 1 } /^$/ { files = 0; if (on) exit }
                                   on && /^ / { print }' "$copyright")
    [[ -n $text ]] || fail "the copyright file gives no text of $licence"
    common=$(grep -oE '/usr/share/common-licenses/[A-Za-z0-9.+-]+' <<<"$text" || true)
    [[ -z $common || -f $common ]] || fail "the copyright file points $licence to $common, which is missing"
done

# Each ELF file: stripped of its debug information, which the -dbgsym package holds at
# usr/lib/debug/.build-id/XX/REST.debug.
elves=()
while IFS= read -r -d '' file; do
    [[ $(head -c 4 "$file" | od -An -tx1 | tr -d ' \n') == 7f454c46 ]] || continue
    name=${file#"$root"}
    elves+=("$name")
    id=$(readelf -n "$file" | sed -n 's/^ *Build ID: *//p')
    [[ -n $id ]] || fail "$name has no build ID"
    [[ $(readelf -S "$file") != *.debug_info* ]] || fail "$name keeps its debug information"
    symbols=$debug/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug
    [[ -f $symbols ]] || fail "the -dbgsym package has no ${symbols#"$debug"} for $name"
    [[ $(readelf -S "$symbols" 2>/dev/null) == *.debug_info* ]] ||
        fail "${symbols#"$debug"} holds no debug information of $name"
done < <(find "$root" -type f -print0)
# The library lies in lib/dustra or, for a build configured for /usr, in lib/ARCH/dustra.
for pattern in /usr/bin/dustra /usr/bin/dustra-cli '/usr/lib/*dustra/libVimoModule.so'; do
    found=0
    for name in "${elves[@]}"; do
        # shellcheck disable=SC2053 # the pattern is meant to match
        [[ $name != $pattern ]] || found=1
    done
    ((found)) || fail "no ELF file $pattern among: ${elves[*]}"
done
echo PASS
