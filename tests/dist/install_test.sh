#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The packaging files as cmake --install puts them below a prefix: both manual pages format
# without a warning and document exactly the options the programs' --help names, the bash
# completion offers the commands, codes and options of dustra-cli --help and folders where they
# go, the AppStream description validates (with the desktop entry it launches), the pages and
# the description carry the project's version, and the systemd user unit starts the dustra-cli
# of that prefix and passes systemd-analyze verify, also below a prefix with blanks and "%", and
# the shared MIME database knows a result log by its extension and by its header.
#
#   bash install_test.sh BUILD-DIR VERSION BINDIR MANDIR DATADIR UNITDIR RESULT-LOG-HEADER
# (the folders relative to the prefix, as the build's GNUInstallDirs gives them; UNITDIR as
# DUSTRA_SYSTEMD_USER_UNIT_DIR; RESULT-LOG-HEADER the C++ header defining kLogFileHeader)
set -euo pipefail
build=$1 version=$2 bindir=$3 mandir=$4 datadir=$5 unitdir=$6 log_header=$7
# Left empty, the install chooses by its prefix: share/systemd/user below any but /usr, so below
# the temporary prefixes here.
unitdir=${unitdir:-$datadir/systemd/user}
# An absolute folder would be installed outside the temporary prefix. 77: CTest's skip.
for dir in "$bindir" "$mandir" "$datadir" "$unitdir"; do
    [[ $dir != /* ]] || { echo "SKIP: $dir is installed outside any prefix"; exit 77; }
done
# shellcheck source=tests/dist/work_folder.sh
source "$(dirname "${BASH_SOURCE[0]}")/work_folder.sh" "$build"
# The tools below keep caches and state in the home and runtime folders; give them empty ones.
mkdir -m 700 "$work/home" "$work/runtime"
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_CACHE_HOME=$work/home/.cache
export XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share LC_ALL=C.UTF-8

install_into() { # prefix
    cmake --install "$build" --prefix "$1" >"$work/install.log" 2>&1 ||
        fail "cmake --install --prefix $1: $(cat "$work/install.log")"
}
prefix=$work/prefix
install_into "$prefix"

man1=$prefix/$mandir/man1
completion=$prefix/$datadir/bash-completion/completions/dustra-cli
metainfo=$prefix/$datadir/metainfo/org.dustra.dustra.metainfo.xml
unit=$prefix/$unitdir/dustra-schedule.service
for file in "$prefix/$bindir/dustra" "$prefix/$bindir/dustra-cli" "$man1/dustra.1" \
    "$man1/dustra-cli.1" "$completion" "$metainfo" "$unit"; do
    [[ -f $file ]] || fail "not installed: $file"
done

# The options a program's --help names, one a line ("--opt" there stands for any option).
help_options() { # program
    local help
    help=$("$1" --help) || fail "$1 --help failed"
    grep -oE -- '(^|[][ (;,])-(-[a-z][a-z-]*|[a-z0-9])\b' <<<"$help" | sed -E 's/^[][ (;,]//' |
        grep -vx -- --opt | sort -u
}
# The tags of one section of a page: the lines after its .TP and .TQ.
tags() { # page section
    awk -v name="$2" '/^\.SH / { s = $0; sub(/^\.SH "?/, "", s); sub(/"$/, "", s); on = s == name }
                      on && tag { print } { tag = /^\.T[PQ]/ }' "$1"
}

# ---- Manual pages ----
for page in dustra dustra-cli; do
    # -ww: every warning groff has (unknown macros, bad escapes, lines it cannot break); -k
    # reads the UTF-8 of the Japanese texts as man does.
    out=$(groff -k -man -ww -z -Tutf8 "$man1/$page.1" 2>&1) || fail "groff on $page.1: $out"
    [[ -z $out ]] || fail "groff warns on $page.1: $out"
    out=$(MANWIDTH=80 man --warnings -l "$man1/$page.1" 2>&1 >/dev/null) ||
        fail "man -l $page.1: $out"
    [[ -z $out ]] || fail "man warns on $page.1: $out"
    # whatis and apropos read the NAME section.
    out=$(lexgrog "$man1/$page.1") || fail "no NAME section man-db can read in $page.1: $out"
    grep -qF "\"$page - " <<<"$out" || fail "the NAME section of $page.1 does not name it: $out"
    grep -qE "^\.TH [A-Z-]+ 1 [0-9-]+ \"Dustra $version\"" "$man1/$page.1" ||
        fail "$page.1 is not the page of Dustra $version: $(grep '^\.TH' "$man1/$page.1")"
    [[ $("$prefix/$bindir/$page" --version) == "$page $version" ]] ||
        fail "$page --version does not print \"$page $version\""

    # The OPTIONS section and --help name the same options: the section's tags hold nothing
    # the program does not know, and every option of --help is there.
    mapfile -t options < <(help_options "$prefix/$bindir/$page")
    ((${#options[@]} > 0)) || fail "$page --help names no options"
    documented=$(tags "$man1/$page.1" OPTIONS |
        grep -oE -- '(\\-)+[a-z0-9]([a-z0-9]|\\-)*' | sed 's/\\-/-/g' | sort -u)
    for option in "${options[@]}"; do
        grep -qx -- "$option" <<<"$documented" ||
            fail "$page.1 has no entry for $option in OPTIONS"
    done
    while read -r option; do
        printf '%s\n' "${options[@]}" | grep -qx -- "$option" ||
            fail "$page.1 documents $option, which $page --help does not name"
    done <<<"$documented"
done
found=$(MANPATH=$prefix/$mandir man -w dustra-cli) || fail "man finds no dustra-cli page there"
[[ $found == "$man1/dustra-cli.1" ]] || fail "man found $found"
help=$("$prefix/$bindir/dustra-cli" --help)
mapfile -t commands < <(sed -n '/^commands:/,/^-/p' <<<"$help" | sed -nE 's/^  ([a-z]+).*/\1/p')
((${#commands[@]} > 0)) || fail "dustra-cli --help lists no commands"
for command in "${commands[@]}"; do
    tags "$man1/dustra-cli.1" COMMANDS | grep -qE "^\.B[IR]? \"?$command( |\"|$)" ||
        fail "dustra-cli.1 has no entry for the command $command"
done
read -ra codes < <(grep -oE '\(([A-Z]{2} )+[A-Z]{2}\)' <<<"$help" | head -1 | tr -d '()')
((${#codes[@]} > 0)) || fail "dustra-cli --help lists no command codes"
for code in "${codes[@]}"; do
    tags "$man1/dustra-cli.1" COMMANDS | grep -qx "\.B $code" ||
        fail "dustra-cli.1 does not list the code $code"
done

# ---- Bash completion ----
bash -n "$completion" || fail "the completion does not parse"
mkdir "$work/data dir" "$work/database"
touch "$work/data.txt"
sorted() { printf '%s\n' "$@" | sort | paste -sd ' '; }
long_options=$(help_options "$prefix/$bindir/dustra-cli" | grep -- '^--' | paste -sd ' ')
# The words of each line as the shell hands them to the completion, split at blanks and around
# "=" (bash's word breaks); the last word is the one being completed. (Quotes and backslashes in
# a word being completed are read by compgen only within a real completion, so the lines here
# have none.)
cases=(
    # expected offer | the line
    "$(sorted "${commands[@]}")|dustra-cli "
    "$(sorted "${codes[@]}")|dustra-cli --data-dir /x --yes run "
    "$long_options|dustra-cli --"
    "run|dustra-cli r"
    "SW SZ|dustra-cli run S"
    "|dustra-cli run WF "
    "|dustra-cli run Q "
    "--data-dir --dry-run --help --json --null --quiet --verbose --yes|dustra-cli run WF --"
    "--data-dir --dry-run --help --json --null --yes|dustra-cli undo --"
    "--data-dir --help --json --null --yes|dustra-cli folders --"
    "--minutes-per-second|dustra-cli schedule --m"
    "--quiet|dustra-cli schedule --q"
    "|dustra-cli run --m"
    "--verbose|dustra-cli run --v"
    "|dustra-cli schedule --minutes-per-second "
    "schedule|dustra-cli --minutes-per-second 5 --data-dir $work s"
    "schedule|dustra-cli --minutes-per-second = 5 --data-dir = $work s"
    "$work/data dir $work/database|dustra-cli --data-dir $work/da"
    "$work/data dir $work/database|dustra-cli --data-dir = $work/da"
    "$work/database|dustra-cli run WF --data-dir $work/datab"
)
check_completion() { # how: the shell it runs in
    local spec function case expected line words got
    spec=$(complete -p dustra-cli) || fail "$1: no completion of dustra-cli"
    [[ $spec =~ -F\ ([^ ]+) ]] || fail "$1: the completion is no function: $spec"
    function=${BASH_REMATCH[1]}
    for case in "${cases[@]}"; do
        expected=${case%%|*}
        line=${case#*|}
        words=()
        while [[ $line =~ ^([^ ]*)\ (.*)$ ]]; do
            words+=("${BASH_REMATCH[1]}")
            line=${BASH_REMATCH[2]}
        done
        words+=("$line")
        COMP_WORDS=("${words[@]}")
        COMP_CWORD=$((${#words[@]} - 1))
        COMP_LINE=${case#*|}
        COMP_POINT=${#COMP_LINE}
        COMPREPLY=()
        "$function" dustra-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        got=$(sorted "${COMPREPLY[@]}")
        [[ $got == "$expected" ]] ||
            fail "$1: completing \"${case#*|}\" offered \"$got\", not \"$expected\""
    done
}
(
    # shellcheck source=/dev/null
    source "$completion"
    check_completion "sourced"
) || exit 1
# bash-completion loads a command's completion from bash-completion/completions/COMMAND in
# XDG_DATA_HOME and XDG_DATA_DIRS (~/.local/share, /usr/local/share and /usr/share by default)
# the first time the command is completed.
loader=/usr/share/bash-completion/bash_completion
if [[ -f $loader ]]; then
    (
        set +eu # bash-completion is written for interactive shells
        # shellcheck source=/dev/null
        source "$loader"
        complete -r dustra-cli 2>/dev/null
        XDG_DATA_DIRS=$prefix/$datadir __load_completion dustra-cli ||
            fail "bash-completion's loader finds no completion of dustra-cli below the prefix"
        check_completion "loaded by bash-completion"
    ) || exit 1
else
    echo "SKIP: loading the completion by bash-completion: $loader is not installed"
fi

# ---- AppStream ----
out=$(appstreamcli validate --pedantic --no-net "$metainfo" 2>&1) ||
    fail "appstreamcli validate: $out"
# Even the pedantic hints count: a clean file prints none.
if grep -qE '^[EWIP]: ' <<<"$out"; then fail "appstreamcli validate has remarks: $out"; fi
# The tree check also reads the desktop entry the component launches.
out=$(appstreamcli validate-tree --pedantic --no-net "$prefix" 2>&1) ||
    fail "appstreamcli validate-tree: $out"
if grep -qE '^[EWIP]: ' <<<"$out"; then fail "appstreamcli validate-tree has remarks: $out"; fi
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
[[ -f $prefix/$datadir/applications/$launchable ]] ||
    fail "the launchable desktop entry \"$launchable\" is not installed"
release=$(grep -o -m1 '<release version="[^"]*"' "$metainfo" | cut -d'"' -f2)
[[ $release == "$version" ]] || fail "the newest release is $release, the project is $version"

# ---- File type of result logs ----
# A log is UTF-16LE without a byte-order mark and opens with kLogFileHeader's line. The
# database built from the installed definition knows it by its extension and, renamed, by that
# header, but not a UTF-16LE text that begins alike; the type's icon is installed under the
# name the definition gives, and the desktop entry opens the type.
mime_definition=$prefix/$datadir/mime/packages/dustra.xml
[[ -f $mime_definition ]] || fail "not installed: $mime_definition"
icon=$(sed -n 's|.*<icon name="\([^"]*\)"/>.*|\1|p' "$mime_definition")
[[ -f $prefix/$datadir/icons/hicolor/scalable/mimetypes/$icon.svg ]] ||
    fail "the result log's icon \"$icon\" is not installed"
grep -qE '^MimeType=(.*;)?application/x-dustra-log;' "$prefix/$datadir/applications/$launchable" ||
    fail "the desktop entry does not open application/x-dustra-log"
if ! command -v update-mime-database >/dev/null || ! command -v gio >/dev/null; then
    echo "SKIP: the result log's file type: update-mime-database or gio is not installed"
else
    header=$(sed -n 's/.*kLogFileHeader = u"\([^"]*\)";.*/\1/p' "$log_header")
    [[ -n $header ]] || fail "no kLogFileHeader in $log_header"
    XDG_DATA_DIRS=$prefix/$datadir:/usr/share update-mime-database "$prefix/$datadir/mime" \
        >"$work/mime.log" 2>&1 || fail "update-mime-database: $(cat "$work/mime.log")"
    mkdir "$work/logs"
    utf16() { iconv -f UTF-8 -t UTF-16LE >"$work/logs/$1"; }
    printf '%s\n2027/01/04 10:00:00\tWF\t/w/a.txt\n' "$header" | utf16 renamed
    cp "$work/logs/renamed" "$work/logs/daily.dtl"
    printf 'Dustra is not a log\n' | utf16 other
    type_of() { # file
        XDG_DATA_DIRS=$prefix/$datadir:/usr/share GIO_USE_VFS=local \
            gio info -a standard::content-type "$work/logs/$1" |
            sed -n 's/^ *standard::content-type: //p'
    }
    for name in renamed daily.dtl; do
        [[ $(type_of "$name") == application/x-dustra-log ]] ||
            fail "a result log named $name is of the type \"$(type_of "$name")\""
    done
    [[ $(type_of other) != application/x-dustra-log ]] ||
        fail "a UTF-16LE text that is no result log is taken for one"
fi

# ---- systemd user unit ----
line=$(grep '^ExecStart=' "$unit")
[[ $line == "ExecStart=$prefix/$bindir/dustra-cli schedule" ]] ||
    fail "the unit starts \"$line\", not the dustra-cli of $prefix"
# verify checks that the command exists and is executable, and that its Documentation= page is
# found (by man, so the installed pages go on MANPATH).
verify() { # unit prefix
    MANPATH=$2/$mandir systemd-analyze --user verify "$1" 2>&1
}
if ! command -v systemd-analyze >/dev/null; then
    echo "SKIP: systemd-analyze verify: there is no systemd-analyze here"
else
    mkdir "$work/probe"
    printf '[Unit]\nDescription=probe\n[Service]\nExecStart=/bin/true\n' >"$work/probe/a.service"
    if ! probe=$(systemd-analyze --user verify "$work/probe/a.service" 2>&1); then
        echo "SKIP: systemd-analyze verify cannot run here, even on a minimal unit: $probe"
    else
        out=$(verify "$unit" "$prefix") || fail "systemd-analyze verify: $out"
        [[ -z $out ]] || fail "systemd-analyze verify has remarks: $out"
        # A prefix that must be quoted and escaped in a unit file.
        odd=$work/odd\ prefix\ %n\ \$HOME
        install_into "$odd"
        out=$(verify "$odd/$unitdir/dustra-schedule.service" "$odd") ||
            fail "systemd-analyze verify below \"$odd\": $out"
        [[ -z $out ]] || fail "systemd-analyze verify below \"$odd\" has remarks: $out"
    fi
fi

# ---- Where dustra-cli keeps its data ----
# The installed dustra-cli with the empty home above (its XDG folders, no DUSTRA_DATA_DIR): the
# commands that only look (folders, history, run --dry-run) create nothing anywhere, in a fresh
# home as beside existing data; a real run keeps its data in XDG_DATA_HOME/dustra/ACCOUNT;
# nothing ever goes below the prefix. The account is the user's name, or the number of a user
# without one.
cli=$prefix/$bindir/dustra-cli
data=$XDG_DATA_HOME/dustra/$(id -un 2>/dev/null || id -u)
mkdir "$work/cwd"
watched=("$prefix" "$HOME" "$XDG_RUNTIME_DIR" "$work/cwd")
snapshot() { find "${watched[@]}" -mindepth 1 | sort; }
created() { comm -13 <(printf '%s\n' "$1") <(printf '%s\n' "$2"); } # before after
run_cli() { # arguments; standard output and error go to cli.out and cli.err
    (cd "$work/cwd" && env -u DUSTRA_DATA_DIR "$cli" "$@" >"$work/cli.out" 2>"$work/cli.err")
}
looks=(
    # arguments | what standard output holds with no folders registered
    "folders|entryCount 0"
    "history|"
    "run WF --dry-run|"
)
only_look() { # where: the state of the data folder, for the messages
    local look args before after status
    for look in "${looks[@]}"; do
        read -ra args <<<"${look%%|*}"
        before=$(snapshot)
        status=0
        run_cli "${args[@]}" || status=$?
        ((status == 0)) || fail "dustra-cli ${args[*]} ($1) exited $status: $(cat "$work/cli.err")"
        [[ $(cat "$work/cli.out") == "${look#*|}" ]] ||
            fail "dustra-cli ${args[*]} ($1) printed \"$(cat "$work/cli.out")\", not \"${look#*|}\""
        after=$(snapshot)
        [[ $after == "$before" ]] ||
            fail "dustra-cli ${args[*]} ($1) created: $(created "$before" "$after")"
    done
}
only_look "a fresh home"
before=$(snapshot)
run_cli run WF || fail "dustra-cli run WF exited $?: $(cat "$work/cli.err")"
after=$(snapshot)
[[ -f "$data/Dustra_INF V2.dat" ]] || fail "dustra-cli run WF kept no settings file in $data"
while read -r path; do
    # The data folder's own parents are made with it.
    [[ $path == "$XDG_DATA_HOME/dustra"/* || $data == "$path"/* ]] ||
        fail "dustra-cli run WF created $path, outside $XDG_DATA_HOME/dustra"
done < <(created "$before" "$after")
only_look "beside the data of a run"

# ---- Help page ----
# The page ヘルプ opens when no address is configured: installed below the prefix, where the
# installed program looks for it relative to its own folder, as UTF-8 in Japanese, and every
# link of it (the style sheet, its own sections) resolves there, none leading off the page.
help_page=$prefix/$datadir/dustra/help/index.html
[[ -f $help_page ]] || fail "the help page is not installed: $help_page"
iconv -f UTF-8 -t UTF-8 "$help_page" >/dev/null 2>&1 || fail "the help page is not UTF-8"
grep -q '<html lang="ja">' "$help_page" || fail "the help page is not marked as Japanese"
mapfile -t links < <(grep -oE '\b(href|src)="[^"]*"' "$help_page" | sed -E 's/^[a-z]+="(.*)"$/\1/')
grep -qx 'style.css' < <(printf '%s\n' "${links[@]}") || fail "the help page has no style sheet"
for link in "${links[@]}"; do
    case $link in
    '#'*) grep -q "id=\"${link#\#}\"" "$help_page" || fail "the help page has no section $link" ;;
    *:* | /* | ../* | '') fail "the help page links off its folder: \"$link\"" ;;
    *) [[ -f ${help_page%/*}/$link ]] || fail "the help page's $link is not installed beside it" ;;
    esac
done
echo PASS
