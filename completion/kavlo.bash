# bash completion for kavlo: its options after a hyphen, the values of -m,
# -T, --dir, --within and --dither= (and none for --jobs, --width,
# --thumbnail, --include, --exclude, --fit and --size), file names for
# --files-from and --report, and file names for the input and output.

# Every option kavlo takes, as the program's own --help lists them: the
# format letters come from its table of formats, so this list never falls
# behind it. Read once, from the program being completed.
_kavlo_options=()

# _kavlo_read_options PROGRAM: fills _kavlo_options from the Options section
# of PROGRAM --help, where each line begins with the option's spellings,
# separated by commas, and then its argument or its text.
_kavlo_read_options() {
    local line word
    local -a words
    _kavlo_options=()
    while IFS= read -r line; do
        [[ $line == "  -"* ]] || continue
        read -ra words <<< "${line//,/ }"
        for word in "${words[@]}"; do
            [[ $word == -?* && $word != -- ]] || break
            _kavlo_options+=("${word%%"[="*}")  # --dither[=METHOD]: its value is optional
        done
    done < <("$1" --help 2>/dev/null | sed -n '/^Options:$/,/^$/p')
}

_kavlo() {
    local current=${COMP_WORDS[COMP_CWORD]}
    local i word takes_value=0
    # Options stand anywhere among the names, until "--", after which every
    # word is a name; a word whose first T or m ends it, and --dir, --within,
    # --jobs, --width, --thumbnail, --files-from, --report, --include,
    # --exclude, --fit and --size, take the next word as that option's value
    # (--dither only after "="). Bash makes the "=" of
    # --dir=DIR a word of its own, which the value follows.
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((takes_value)); then
            [[ $word == = ]] || takes_value=0
        elif [[ $word == -- ]]; then
            _kavlo_files "$current"
            return
        elif [[ $word != -?* ]]; then
            continue  # a name, or "-"
        elif [[ $word =~ ^-[^-Tm]*[Tm]$ || $word == --dir || $word == --within || $word == --jobs ||
                 $word == --width || $word == --thumbnail || $word == --files-from || $word == --report ||
                 $word == --include || $word == --exclude || $word == --fit || $word == --size ]]; then
            takes_value=1
        elif [[ $word == --dither && ${COMP_WORDS[i + 1]} == = ]]; then
            takes_value=1
        fi
    done
    local option=${COMP_WORDS[COMP_CWORD - 1]}
    [[ $option == = ]] && option=${COMP_WORDS[COMP_CWORD - 2]}
    if ((takes_value)) || [[ $current == = ]]; then
        [[ $current == = ]] && current=
        case $option in
            --dir | --within) compopt -o filenames 2>/dev/null
                   mapfile -t COMPREPLY < <(compgen -d -- "$current") ;;
            --jobs | --width | --thumbnail | --include | --exclude | --fit | --size) COMPREPLY=() ;;
            --dither) mapfile -t COMPREPLY < <(compgen -W 'floyd-steinberg atkinson ordered none' -- "$current") ;;
            --files-from | --report) _kavlo_files "$current" ;;
            *m) mapfile -t COMPREPLY < <(compgen -W '0 2 8' -- "$current") ;;  # colour mode
            *T) mapfile -t COMPREPLY < <(compgen -W 'l p n' -- "$current") ;;  # LZW, PackBits, none
        esac
        return
    fi
    if [[ $current == -* ]]; then
        ((${#_kavlo_options[@]})) || _kavlo_read_options "${COMP_WORDS[0]}"
        mapfile -t COMPREPLY < <(compgen -W "${_kavlo_options[*]}" -- "$current")
    else
        _kavlo_files "$current"
    fi
}

_kavlo_files() {
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$1")
}

complete -F _kavlo kavlo
