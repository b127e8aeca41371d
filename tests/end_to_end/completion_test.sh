#!/usr/bin/env bash
# Runs the bash completion as bash does, on command lines typed in a folder
# of a few files, and checks what it offers; then checks that its option
# list holds exactly the options of the manual page, and every option that
# `kavlo --help` names.
# Usage: completion_test.sh SOURCE_DIR KAVLO
set -u
source_dir=$(cd "$1" && pwd)
kavlo=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
# The completion runs the program it completes, as a shell finds it.
PATH=$(dirname "$kavlo"):$PATH
touch testcard.pic text.txt other.gif "my picture.pic" -- "-odd.pic"
mkdir temp

# shellcheck source=../../completion/kavlo.bash
source "$source_dir/completion/kavlo.bash"
if [[ $(complete -p kavlo) != "complete -F _kavlo kavlo" ]]; then
  echo "the completion does not register _kavlo for kavlo" >&2
  exit 1
fi

# Prints, one a line and sorted, what completing the last word of the line
# offers (a line ending in a blank completes an empty word).
Complete() {
  local line=$1
  read -ra COMP_WORDS <<< "$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  _kavlo kavlo "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

failed=0
# Each case: the line typed, then what it must offer, its entries joined by "|".
cases=(
  "kavlo --|--batch|--dir|--dither|--exclude|--files-from|--fit|--help|--include|--info|--jobs|--nearest|--no-clobber|--no-text|--null|--preserve|--quiet|--recursive|--report|--show|--size|--smooth|--sync|--thumbnail|--to-picture|--update|--version|--width|--within"
  "kavlo --to-picture --dither = |atkinson|floyd-steinberg|none|ordered"
  "kavlo --to-picture --fit |"
  "kavlo --to-picture --size 64x32 te|temp|testcard.pic|text.txt"
  "kavlo -p --files-from te|temp|testcard.pic|text.txt"
  "kavlo -p --report = te|temp|testcard.pic|text.txt"
  "kavlo -p --report r.json --dir temp --re|--recursive|--report"
  "kavlo -p --dir te|temp"
  "kavlo -p --dir = te|temp"
  "kavlo -# --within te|temp"
  "kavlo -p --jobs 4 --dir temp --u|--update"
  "kavlo -p --jobs 4 te|temp|testcard.pic|text.txt"
  "kavlo --show --width |"
  "kavlo -p --recursive --include |"
  "kavlo -p --recursive --exclude = |"
  "kavlo -p --recursive --include '*.pic' te|temp|testcard.pic|text.txt"
  "kavlo --show --width 40 te|temp|testcard.pic|text.txt"
  "kavlo --thumbnail |"
  "kavlo --thumbnail 128 te|temp|testcard.pic|text.txt"
  "kavlo --thumbnail=256 testcard.pic te|temp|testcard.pic|text.txt"
  "kavlo --v|--version"
  "kavlo -g te|temp|testcard.pic|text.txt"
  "kavlo -g -v -Tp te|temp|testcard.pic|text.txt"
  "kavlo -p my|my picture.pic"
  "kavlo -m |0|2|8"
  "kavlo -vm 8 -T |l|n|p"
  "kavlo -x testcard.pic --di|--dir|--dither"
  "kavlo testcard.pic -m |0|2|8"
  "kavlo -x testcard.pic -- -|-odd.pic"
  "kavlo -- -|-odd.pic"
  "kavlo - o|other.gif"
)
for case in "${cases[@]}"; do
  line=${case%%|*}
  want=$(tr '|' '\n' <<< "${case#*|}" | LC_ALL=C sort)
  got=$(Complete "$line")
  if [ "$got" != "$want" ]; then
    echo "completing '$line' offered:" >&2
    echo "$got" | sed 's/^/  /' >&2
    echo "instead of:" >&2
    echo "$want" | sed 's/^/  /' >&2
    failed=1
  fi
done

# After a lone hyphen: every option, and no file name.
_kavlo_read_options "$kavlo"
got=$(Complete "kavlo -")
want=$(printf '%s\n' "${_kavlo_options[@]}" | LC_ALL=C sort)
if [ "$got" != "$want" ]; then
  echo "completing 'kavlo -' offered: $got" >&2
  failed=1
fi

# The options the manual page lists: the tags of its OPTIONS section.
listed=$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$source_dir/doc/kavlo.1" | sed -n '/^\.TP/{n;p}' |
  grep -o '\\-[^ ",=]*' | sed 's/\\-/-/g' | LC_ALL=C sort -u)
if [ -z "$listed" ]; then
  echo "no options found in the manual page's OPTIONS section" >&2
  failed=1
fi
known=$(printf '%s\n' "${_kavlo_options[@]}" | LC_ALL=C sort -u)
if [ "$listed" != "$known" ]; then
  echo "the completion's options differ from the manual page's (< completion, > manual page):" >&2
  diff <(echo "$known") <(echo "$listed") >&2
  failed=1
fi
# Every option that `kavlo --help` names, as a word of its own.
named=$("$kavlo" --help 2>&1 | grep -oE -- '(^|[ ,])(-[A-Za-z!#]|--[a-z][a-z-]*)([ ,=]|$)' |
  tr -d ' ,=' | LC_ALL=C sort -u)
for option in $named; do
  if ! grep -qxF -- "$option" <<< "$known"; then
    echo "kavlo --help names $option, which the completion does not offer" >&2
    failed=1
  fi
done
exit $failed
