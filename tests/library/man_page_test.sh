#!/usr/bin/env bash
# Checks kavlo(3) against include/kavlo.h: the page renders without a
# warning; its SYNOPSIS holds every KAVLO_API function's prototype as the
# header declares it (blanks aside); RETURN VALUE lists every status with
# its number; and every other constant the header defines (layouts,
# formats, KAVLO_MODE_AUTO, the version macros, ...) is named on the page.
# Usage: man_page_test.sh SOURCE_DIR
set -u
source_dir=$1
page=$source_dir/doc/kavlo.3
header=$source_dir/include/kavlo.h
failed=0
fail() { echo "man_page_test: $*" >&2; failed=1; }

warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "kavlo.3 renders with warnings:"$'\n'"$warnings"

# One line of text for a stretch of C or of the rendered page: blanks
# collapsed, none just inside parentheses or brackets.
squeeze() { tr -s ' \t\n' ' ' | sed -e 's/\([([]\) /\1/g' -e 's/ \([])]\)/\1/g' -e 's/^ //; s/ $//'; }

# Wide enough that no prototype is broken, in ASCII, without hyphenation
# marks or overstrikes.
rendered=$(LC_ALL=C MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)
[ -n "$rendered" ] || { echo "man_page_test: man renders nothing of $page" >&2; exit 1; }
section() { sed -n "/^$1\$/,/^[A-Z][A-Z ]*\$/p" <<< "$rendered" | sed '1d;$d'; }
synopsis=$(section SYNOPSIS | squeeze)
return_value=$(section 'RETURN VALUE' | squeeze)

# Each KAVLO_API declaration, from the macro to its semicolon, one a line.
prototypes=$(awk '/^KAVLO_API / { held = ""; open = 1 }
                  open { held = held " " $0 }
                  open && /;/ { print held; open = 0 }' "$header")
[ -n "$prototypes" ] || { echo "man_page_test: no KAVLO_API function in $header" >&2; exit 1; }
while read -r declaration; do
  prototype=$(sed 's/^ *KAVLO_API //' <<< "$declaration" | squeeze)
  [[ $synopsis == *"$prototype"* ]] || fail "SYNOPSIS lacks: $prototype"
done <<< "$prototypes"

# Every enumerator and macro the header defines, but its include guard and
# KAVLO_API itself; the statuses with their values, as "KAVLO_EINVAL (-1)".
statuses=$(sed -n '/^enum kavlo_status/,/^};/s/^ *\(KAVLO_[A-Z_]*\) = \(-*[0-9]*\).*/\1 (\2)/p' "$header")
[ -n "$statuses" ] || { echo "man_page_test: no status in $header" >&2; exit 1; }
while read -r status; do
  [[ $return_value == *"$status"* ]] || fail "RETURN VALUE lacks: $status"
done <<< "$statuses"
names=$(grep -oE '^ *KAVLO_[A-Z0-9_]+ =|^#define KAVLO_[A-Z0-9_]+' "$header" | grep -oE 'KAVLO_[A-Z0-9_]+' |
        grep -vxE 'KAVLO_H|KAVLO_API' | sort -u)
while read -r name; do
  grep -qw -- "$name" <<< "$rendered" || fail "the page never names $name"
done <<< "$names"

[ "$failed" -eq 0 ] && echo "kavlo.3: every function, status and constant of kavlo.h: ok"
exit "$failed"
