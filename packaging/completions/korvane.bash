# bash completion for korvane                              -*- shell-script -*-
# Subcommands, options, the values of --format, --fail-on, --language and
# --report, inputs (.ipa files and folders, which hold .app, .xcodeproj and
# .xcworkspace bundles), and for --scheme the schemes `korvane schemes`
# lists for the input already typed. Needs no bash-completion helper.

_korvane_input() {
    # The first word after the subcommand that is neither an option nor the
    # value of one.
    local i word
    for ((i = 2; i < ${#COMP_WORDS[@]}; i++)); do
        [[ $i -eq $COMP_CWORD ]] && continue
        word=${COMP_WORDS[i]}
        case $word in
            --scheme | --format | --output | --report | --fail-on | --max-score | --baseline | --build-log | --config | --language)
                ((i++))                                      # the value, or "="
                [[ ${COMP_WORDS[i]} == = ]] && ((i++))       # --format = json
                [[ ${COMP_WORDS[i + 1]} == = ]] && ((i += 2)) # --report html = FILE
                ;;
            -* | =) ;;
            *=*) ;;
            *)
                printf '%s\n' "$word"
                return
                ;;
        esac
    done
}

_korvane() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev="" reportFile=""
    local -a w=("${COMP_WORDS[@]}")
    local c=$COMP_CWORD
    ((c > 0)) && prev=${w[c - 1]}
    # "=" breaks words: "--format=js" arrives as "--format" "=" "js", and
    # "--report html=r" as "--report" "html" "=" "r".
    if [[ $cur == = ]]; then
        cur=""
        [[ ${w[c - 2]} == --report ]] && reportFile=1
    elif [[ $prev == = ]] && ((c > 1)); then
        prev=${w[c - 2]}
        [[ ${w[c - 3]} == --report ]] && reportFile=1
    fi
    if [[ -n $reportFile ]]; then
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
        return
    fi
    COMPREPLY=()

    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W "scan schemes --help --version" -- "$cur"))
        return
    fi
    local command=${COMP_WORDS[1]}
    local formats="text json sarif junit html markdown xcode"

    case $prev in
        --format)
            COMPREPLY=($(compgen -W "$formats" -- "$cur"))
            return
            ;;
        --fail-on)
            COMPREPLY=($(compgen -W "critical warning info never" -- "$cur"))
            return
            ;;
        --language)
            COMPREPLY=($(compgen -W "system en vi" -- "$cur"))
            return
            ;;
        --max-score)
            return
            ;;
        --scheme)
            local input schemes
            input=$(_korvane_input)
            [[ -n $input ]] || return
            input=${input/#\~/$HOME}
            schemes=$("${COMP_WORDS[0]}" schemes "$input" 2>/dev/null) || return
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$schemes" -- "$cur"))
            return
            ;;
        --output | --baseline | --build-log | --config)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            return
            ;;
        --report)
            compopt -o nospace 2>/dev/null
            COMPREPLY=($(compgen -W "$formats" -S = -- "$cur"))
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        local options
        case $command in
            scan) options="--scheme --format --output --report --fail-on --max-score --baseline --build-log
                           --language --extended-checks --review-checks --config --quiet --verbose --help --" ;;
            schemes) options="--language --help --" ;;
            *) return ;;
        esac
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    case $command in
        scan | schemes)
            [[ -n $(_korvane_input) ]] && return
            compopt -o filenames 2>/dev/null
            local IFS=$'\n'
            COMPREPLY=($(compgen -d -- "$cur") $(compgen -f -X '!*.ipa' -- "$cur"))
            ;;
    esac
}
complete -F _korvane korvane
