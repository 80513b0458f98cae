# bash completion for wexelman: its options, its commands (after one '-'),
# the file and target names their usage lines name, the words of --probe's
# value. The word lists come from the program's own tables, written in when
# it is built.

# @WORD_LISTS@

# Prints the kind of argument $2 of command word $1 (any letter case), if
# its usage names one: file, target, command.
_wexelman_argument_kind() {
    local word=${1,,} entry
    for entry in "${_wexelman_arguments[@]}"; do
        if [[ $entry == "$word:$2:"* ]]; then
            printf '%s\n' "${entry##*:}"
            return
        fi
    done
}

# Prints the kind of the value of option $1, or nothing for a flag.
_wexelman_option_kind() {
    local entry
    for entry in "${_wexelman_option_values[@]}"; do
        if [[ $entry == "$1:"* ]]; then
            printf '%s\n' "${entry#*:}"
            return
        fi
    done
}

# Values of --probe: the probe kinds, then after "sim:" a chip and the
# simulated board's keys, each after a comma.
_wexelman_probe_values() {
    local cur=$1
    compopt -o nospace 2>/dev/null
    if [[ $cur != sim:* ]]; then
        COMPREPLY=($(compgen -W "ftdi ftdi:serial= sim sim:" -- "$cur"))
        return
    fi
    local head=${cur%,*} item=${cur##*,} key words=()
    if [[ $cur != *,* ]]; then
        head=sim: item=${cur#sim:}
        words=("${_wexelman_sim_chips[@]/%/,}")
    else
        head+=,
    fi
    for key in "${_wexelman_sim_keys[@]}"; do
        words+=("$key=")
    done
    COMPREPLY=($(compgen -P "$head" -W "${words[*]}" -- "$item"))
}

_wexelman() {
    local line=${COMP_LINE:0:COMP_POINT} cur="" words
    read -ra words <<<"$line"
    if [[ $line != *[[:space:]] && ${#words[@]} -gt 1 ]]; then
        cur=${words[-1]}
        unset 'words[-1]'
    fi
    # Where the word being typed stands: among the options (before the first
    # command), as the value of one, or as argument INDEX of COMMAND.
    local command="" index=0 value_of="" word i
    for ((i = 1; i < ${#words[@]}; i++)); do
        word=${words[i]}
        if [[ -n $value_of ]]; then
            value_of=""
        elif [[ -z $command && $word == --* ]]; then
            [[ $word != *=* && -n $(_wexelman_option_kind "$word") ]] && value_of=$word
        elif [[ $word == -* || -z $command ]]; then
            command=${word#-}
            index=0
        else
            ((index++))
        fi
    done

    COMPREPLY=()
    local kind=""
    if [[ -n $value_of ]]; then
        kind=$(_wexelman_option_kind "$value_of")
    elif [[ -z $command && $cur == --*=* ]]; then
        kind=$(_wexelman_option_kind "${cur%%=*}")
        local option=${cur%%=*}=
        cur=${cur#*=}
        _wexelman_value "$kind" "$cur"
        COMPREPLY=("${COMPREPLY[@]/#/$option}")
        cur=$option$cur
        _wexelman_trim "$cur"
        return
    elif [[ $cur == -* ]]; then
        local choices=("${_wexelman_commands[@]/#/-}")
        [[ -z $command ]] && choices+=("${_wexelman_options[@]}")
        COMPREPLY=($(compgen -W "${choices[*]}" -- "$cur"))
        return
    elif [[ -n $command ]]; then
        kind=$(_wexelman_argument_kind "$command" $((index + 1)))
    elif [[ -z $cur ]]; then
        COMPREPLY=($(compgen -W "${_wexelman_options[*]} ${_wexelman_commands[*]/#/-}" -- ""))
        return
    else
        # Words before the first '-' argument are a command of their own.
        kind=command
    fi
    _wexelman_value "$kind" "$cur"
    _wexelman_trim "$cur"
}

# COMPREPLY for a word $2 of kind $1.
_wexelman_value() {
    case $1 in
        file)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$2"))
            ;;
        target) COMPREPLY=($(compgen -W "${_wexelman_targets[*]}" -- "$2")) ;;
        command) COMPREPLY=($(compgen -W "${_wexelman_commands[*]}" -- "$2")) ;;
        probe) _wexelman_probe_values "$2" ;;
    esac
}

# bash replaces only the part of the word after its last word-break
# character (':' and '=' among them): drop what comes before it from each
# completion of the whole word $1.
_wexelman_trim() {
    local cur=$1 i last=-1
    for ((i = 0; i < ${#cur}; i++)); do
        [[ $COMP_WORDBREAKS == *"${cur:i:1}"* ]] && last=$i
    done
    if ((last >= 0)); then
        local before=${cur:0:last+1}
        COMPREPLY=("${COMPREPLY[@]#"$before"}")
    fi
}

complete -F _wexelman wexelman
