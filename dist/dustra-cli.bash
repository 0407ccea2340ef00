# SPDX-License-Identifier: GPL-3.0-or-later
# Bash completion of dustra-cli: its commands, the command codes after "run", its options and
# the folder after --data-dir. Installed as bash-completion/completions/dustra-cli, which
# bash-completion loads the first time dustra-cli is completed; it also works sourced by hand
# and needs none of bash-completion's helpers.

_dustra_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=''
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    # "=" breaks words (bash's default), so --data-dir=DIR comes as "--data-dir" "=" "DIR",
    # and right after the "=" the word being completed is that "=", to be replaced by nothing.
    if [[ $cur == = ]]; then
        cur=''
    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    fi
    COMPREPLY=()

    case $prev in
    --data-dir)
        # Within a completion compgen reads the word's quotes and backslashes as the shell
        # would; compopt fails outside one, as when the function is called by hand.
        compopt -o filenames 2>/dev/null || true
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
        return 0
        ;;
    --minutes-per-second)
        return 0 # a number, 1 to 1440
        ;;
    esac

    # The command and its argument so far; the values of --data-dir and
    # --minutes-per-second are no words of their own.
    local command='' argument='' i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        case $word in
        --data-dir | --minutes-per-second)
            i=$((i + 1))
            [[ ${COMP_WORDS[i]-} == = ]] && i=$((i + 1))
            ;;
        -*) ;;
        *)
            if [[ -z $command ]]; then
                command=$word
            elif [[ -z $argument ]]; then
                argument=$word
            fi
            ;;
        esac
    done

    local words
    if [[ $cur == -* ]]; then
        # --dry-run belongs to run and undo, --minutes-per-second to schedule, --quiet to the
        # two that show progress; before the command any may come.
        words="--data-dir --yes --json --null --help"
        case $command in
        run | undo | '') words+=" --dry-run" ;;
        esac
        case $command in
        schedule | '') words+=" --minutes-per-second" ;;
        esac
        case $command in
        run | schedule | '') words+=" --quiet --verbose" ;;
        esac
        [[ -n $command ]] || words+=" --version"
    elif [[ -z $command ]]; then
        words="folders run history undo schedule"
    elif [[ $command == run && -z $argument ]]; then
        words="WF FF EM EX BL SZ TR PK SW"
    else
        return 0
    fi
    mapfile -t COMPREPLY < <(compgen -W "$words" -- "$cur")
    return 0
}
complete -F _dustra_cli dustra-cli
