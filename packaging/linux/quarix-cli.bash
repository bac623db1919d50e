# bash completion for quarix-cli                              -*- shell-script -*-
# The options come from each command's own --help, so they follow the program.

# Whether option $2 takes a value: its help shows it followed by one space (or =) and a
# placeholder, where a flag is followed by the spaces before its description.
_quarix_cli_takes_value() {
    local pattern='(^|[^-[:alnum:]])'"$2"'[ =][^- []'
    [[ $1 =~ $pattern ]]
}

_quarix_cli() {
    local cur prev words cword
    _init_completion || return

    local command= i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} != -* ]]; then
            command=${words[i]}
            break
        fi
    done
    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W 'interfaces search upgrade --help --version' -- "$cur"))
        return
    fi

    local help
    help=$(LC_ALL=C "$1" "$command" --help 2>&1)
    if [[ $prev == --* ]] && _quarix_cli_takes_value "$help" "$prev"; then
        return
    fi
    if [[ $cur == -* ]]; then
        local options
        options=$(_parse_help - <<<"$help")
        [[ -n $options ]] || options=$(_parse_usage - <<<"$help")
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    # Which operand is being typed: the words after the command that are neither options nor
    # option values.
    local operand=0 word
    for ((i++; i < cword; i++)); do
        word=${words[i]}
        if [[ $word != -* ]]; then
            ((operand++))
        elif [[ $word != *=* ]] && _quarix_cli_takes_value "$help" "$word"; then
            ((i++))
        fi
    done
    case $command:$operand in
        search:0)
            local addresses
            addresses=$("$1" interfaces 2>/dev/null)
            COMPREPLY=($(compgen -W "$addresses" -- "$cur"))
            ;;
        upgrade:1)
            _filedir
            ;;
    esac
} &&
    complete -F _quarix_cli quarix-cli

# ex: filetype=sh
