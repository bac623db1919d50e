# bash completion for quarix-cli                              -*- shell-script -*-
# The options and what their values are come from each command's own --help, so they follow
# the program.

# The placeholder of option $2's value in help $1 (LIST, DIR, ...) in REPLY: the help shows it
# in capitals after one space, before the spaces of the description or the line's end; a flag
# is followed by those spaces alone. Fails for a flag.
_quarix_cli_value_name() {
    local pattern='(^|[^-[:alnum:]])'"$2"' ([A-Z][A-Z_]*)( |'$'\n''|$)'
    [[ $1 =~ $pattern ]] || return
    REPLY=${BASH_REMATCH[2]}
}

# Completes a value named $1: local addresses, folders, files, or nothing (numbers, digests).
_quarix_cli_complete_value() {
    case $1 in
        LOCAL_ADDRESS)
            local addresses
            addresses=$("$2" interfaces 2>/dev/null)
            COMPREPLY=($(compgen -W "$addresses" -- "$cur"))
            ;;
        DIR)
            _filedir -d
            ;;
        LIST | SIG | FILE)
            _filedir
            ;;
    esac
}

_quarix_cli() {
    local cur prev words cword split
    _init_completion -s || return

    local command= i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]]; then
            command=${words[i]}
            break
        fi
    done
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W 'interfaces search upgrade verify keys outcomes --help --version' -- "$cur"))
        return
    fi

    local help REPLY
    help=$(LC_ALL=C "$1" "$command" --help 2>&1)
    if [[ $prev == --* ]] && _quarix_cli_value_name "$help" "$prev"; then
        _quarix_cli_complete_value "$REPLY" "$1"
        return
    fi
    $split && return
    if [[ $cur == -* ]]; then
        local options
        options=$(_parse_help - <<<"$help")
        [[ -n $options ]] || options=$(_parse_usage - <<<"$help")
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    # Every operand of upgrade may be its FILE (it comes last, after the targets), so each one
    # offers file names, as verify's one operand does; search's one operand is a local address.
    case $command in
        search)
            local operand=0 word
            for ((i++; i < cword; i++)); do
                word=${words[i]}
                if [[ $word != -* ]]; then
                    ((operand++))
                elif [[ $word != *=* ]] && _quarix_cli_value_name "$help" "$word"; then
                    ((i++))
                fi
            done
            ((operand == 0)) && _quarix_cli_complete_value LOCAL_ADDRESS "$1"
            ;;
        upgrade | verify)
            _filedir
            ;;
    esac
} &&
    complete -F _quarix_cli quarix-cli

# ex: filetype=sh
