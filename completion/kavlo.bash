# bash completion for kavlo: its options after a hyphen, the values of -m,
# -T and --dir (and none for --jobs, --width and --thumbnail), file names for
# --files-from and --report, and file names for the input and output.

# Every option kavlo takes, as its manual page lists them.
_kavlo_options=(
    -x -X -b -B -g -G -p -P -s -S -t -T -m -v -V -h -! -#
    --help --version --quiet --no-text --batch --dir --jobs --update
    --files-from --null --recursive --report --no-clobber --preserve --sync
    --info --show --width
    --thumbnail
    --to-picture --nearest
)

_kavlo() {
    local current=${COMP_WORDS[COMP_CWORD]}
    local i word takes_value=0
    # Options stand anywhere among the names, until "--", after which every
    # word is a name; a word whose first T or m ends it, and --dir, --jobs,
    # --width, --thumbnail, --files-from and --report, take the next word as
    # that option's value. Bash makes the "=" of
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
        elif [[ $word =~ ^-[^-Tm]*[Tm]$ || $word == --dir || $word == --jobs || $word == --width ||
                 $word == --thumbnail || $word == --files-from || $word == --report ]]; then
            takes_value=1
        fi
    done
    local option=${COMP_WORDS[COMP_CWORD - 1]}
    [[ $option == = ]] && option=${COMP_WORDS[COMP_CWORD - 2]}
    if ((takes_value)) || [[ $current == = ]]; then
        [[ $current == = ]] && current=
        case $option in
            --dir) compopt -o filenames 2>/dev/null
                   mapfile -t COMPREPLY < <(compgen -d -- "$current") ;;
            --jobs | --width | --thumbnail) COMPREPLY=() ;;
            --files-from | --report) _kavlo_files "$current" ;;
            *m) mapfile -t COMPREPLY < <(compgen -W '0 2 8' -- "$current") ;;  # colour mode
            *T) mapfile -t COMPREPLY < <(compgen -W 'l p n' -- "$current") ;;  # LZW, PackBits, none
        esac
        return
    fi
    if [[ $current == -* ]]; then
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
