# bash completion for the mesk tool: subcommands, their options, and file names where the
# subcommand reads or writes files. tools/completion/check_help.sh checks it against --help.
_mesk() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
    local command="" options i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
        decode | check | encode | uniform)
            command=${COMP_WORDS[i]}
            break
            ;;
        esac
    done
    case $command in
    decode) options="-h --help -o --output --json --raw --chunk --max-line" ;;
    check) options="-h --help --raw --chunk --max-line" ;;
    encode) options="-h --help -o --output --raw" ;;
    uniform) options="-h --help --json" ;;
    *) options="-h --help --version" ;;
    esac
    case $prev in
    -o | --output)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    --chunk | --max-line)
        COMPREPLY=()
        return
        ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
    elif [[ -z $command ]]; then
        mapfile -t COMPREPLY < <(compgen -W "decode check encode uniform" -- "$cur")
    elif [[ $command == uniform ]]; then
        COMPREPLY=()
    else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}
complete -F _mesk mesk
