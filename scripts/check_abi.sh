#!/usr/bin/env bash
# Checks the interface libkavlo.so.0 exports against the baseline kept in
# abi/, so that a program built against an earlier libkavlo.so.0 keeps
# working with this one:
#   - abidiff compares the library with abi/libkavlo.so.0.abi (only what
#     include/kavlo.h declares counts): a function gone or changed (an
#     argument, a return type, a struct behind a pointer) fails; an added
#     function is printed and passes;
#   - the header's constants, which the library's functions take and give as
#     plain ints and so abidiff does not see, against abi/kavlo.h.constants:
#     a status, layout, format or mode constant gone or of another value
#     fails, a new one passes (the version numbers are left out: they are
#     meant to change);
#   - every defined dynamic symbol is a kavlo_ function of version KAVLO_0,
#     nothing of the C++ runtime is exported, and the library neither needs
#     libstdc++ or libgcc_s nor refers to their versioned symbols (they are
#     linked in and kept private, so the library works beside any other
#     C++ runtime).
# BUILD_DIR holds libkavlo.so.0, from a build with debug info
# (RelWithDebInfo or Debug) without the sanitizers and not the fuzz build,
# whose libraries link the C++ runtime dynamically.
#
# Refreshing the baseline: after a deliberate compatible change (a function
# or a constant added to kavlo.h; a field appended to a struct that begins
# with struct_size, which abidiff reports as any other change of the struct
# and this check then names a compatible addition when the report shows
# only insertions at the struct's end), make the new interface the baseline,
# so that the next change is measured from it:
#   cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo && cmake --build build/release -j 6
#   bash scripts/check_abi.sh --refresh build/release
#   git add abi/ and commit it with the change
# An incompatible change is not refreshed away: it needs a new soname
# (SOVERSION 1 and version KAVLO_1 in src/library/kavlo.map, so
# libkavlo.so.1) and a baseline of that name.
#
# Usage: check_abi.sh [--refresh] BUILD_DIR
set -eu
cd "$(dirname "$0")/.."
refresh=0
if [ "${1:-}" = --refresh ]; then
  refresh=1
  shift
fi
[ $# -eq 1 ] || { echo "usage: check_abi.sh [--refresh] BUILD_DIR" >&2; exit 2; }
library=$1/libkavlo.so.0
baseline=abi/libkavlo.so.0.abi
constants=abi/kavlo.h.constants
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_abi: $*" >&2; exit 1; }

for tool in abidw abidiff readelf cc; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh test installs it)"
done
[ -e "$library" ] || fail "no $library: build the kavlo_shared target first"
readelf -S -W "$library" | grep -q ' \.debug_info ' ||
  fail "$library has no debug info: use a RelWithDebInfo or Debug build"

soname=$(readelf -d -W "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libkavlo.so.0 ] || fail "$library has the soname '$soname', not libkavlo.so.0"

# Defined dynamic symbols: readelf's columns are Num, Value, Size, Type,
# Bind, Vis, Ndx and Name (name@@VERSION for a default version). The linker
# adds an absolute symbol named after the version itself, KAVLO_0.
readelf --dyn-syms -W "$library" > "$work/symbols"
defined=$(awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $8 != "" && !($7 == "ABS" && $8 == "KAVLO_0") { print $8 }' \
  "$work/symbols")
[ -n "$defined" ] || fail "$library exports no symbol"
wrong=$(grep -v -E '^kavlo_[a-z0-9_]+@@KAVLO_0$' <<< "$defined" || true)
[ -z "$wrong" ] || fail "$library exports symbols other than kavlo_*@@KAVLO_0:"$'\n'"$wrong"
needed=$(readelf -d -W "$library" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
runtime=$(grep -E '^lib(stdc\+\+|gcc_s)\.so' <<< "$needed" || true)
[ -z "$runtime" ] || fail "$library needs the C++ runtime's libraries:"$'\n'"$runtime"
undefined=$(awk '$1 ~ /^[0-9]+:$/ && $7 == "UND" && $8 ~ /@(GLIBCXX|CXXABI|GCC)_/ { print $8 }' "$work/symbols")
[ -z "$undefined" ] || fail "$library refers to the C++ runtime's symbols:"$'\n'"$undefined"
echo "check_abi: $(wc -l <<< "$defined") symbols, all kavlo_*@@KAVLO_0; needs" $needed

# The header's constants and their values, as a C99 compiler sees them:
# the enumerators, and the macros but the version's and KAVLO_API.
names=$( (sed -n -E 's/^[[:space:]]+(KAVLO_[A-Z0-9_]+) = .*/\1/p' include/kavlo.h
          sed -n -E 's/^#define (KAVLO_[A-Z0-9_]+) .*/\1/p' include/kavlo.h | grep -v -E '^KAVLO_(API|VERSION.*)$'))
{
  echo '#include <stdio.h>'
  echo '#include <kavlo.h>'
  echo 'int main(void) {'
  for name in $names; do echo "    printf(\"%s %lld\\n\", \"$name\", (long long)($name));"; done
  echo '    return 0;'
  echo '}'
} > "$work/constants.c"
cc -std=c99 -Wall -Wextra -Werror -pedantic -Iinclude "$work/constants.c" -o "$work/constants" ||
  fail "include/kavlo.h does not compile as C99"
"$work/constants" > "$work/constants.txt"

# Only the types include/ declares count (--headers-dir), and only what the
# exported functions reach: the definition of kavlo_ctx and the code inside
# do not. The baseline keeps no path of the build that made it: no corpus or
# compilation folder, and source locations by file name alone (which
# --headers-dir1 matches against include/). So it is the same from any
# clone in any folder.
if [ $refresh -eq 1 ]; then
  mkdir -p abi
  abidw --headers-dir include --exported-interfaces-only --drop-private-types --no-corpus-path --no-comp-dir-path --short-locs \
    --out-file "$baseline" "$library"
  cp "$work/constants.txt" "$constants"
  echo "check_abi: wrote $baseline and $constants from $library"
  exit 0
fi
[ -f "$baseline" ] && [ -f "$constants" ] || fail "no baseline in abi/: make it with check_abi.sh --refresh BUILD_DIR"

# NAME VALUE lines: each of the baseline's must be there with its value.
changed=$(awk 'NR == FNR { now[$1] = $2; next }
               !($1 in now) { print $1 " is gone (was " $2 ")"; next }
               now[$1] != $2 { print $1 " is " now[$1] " (was " $2 ")" }' "$work/constants.txt" "$constants")
[ -z "$changed" ] || fail "include/kavlo.h changes constants of $constants:"$'\n'"$changed"
added=$(awk 'NR == FNR { was[$1]; next } !($1 in was) { print $1 " = " $2 }' "$constants" "$work/constants.txt")
[ -z "$added" ] || echo "check_abi: constants added to $constants:"$'\n'"$added"

# abidiff's status is a set of bits: 1 it failed, 2 it was used wrongly,
# 4 the interfaces differ, 8 a change among them is incompatible (a
# function or a variable removed). abidiff 2.2 counts a changed struct or
# argument as a difference only, not as incompatible; so beyond bit 8 this
# check passes only added functions and variables, and fails on any that
# changed.
status=0
abidiff --headers-dir1 include --headers-dir2 include --exported-interfaces-only "$baseline" "$library" \
  > "$work/report" || status=$?
[ -s "$work/report" ] && cat "$work/report"
[ $((status & 3)) -eq 0 ] || fail "abidiff could not compare $baseline with $library (status $status)"
[ $((status & 8)) -eq 0 ] || fail "$library changes the interface of $baseline incompatibly (above)"
# "Functions changes summary: 0 Removed, 1 Changed (2 filtered out), 1 Added function"
gone=$(sed -n -E 's/^(Functions|Variables) changes summary: ([0-9]+) Removed, ([0-9]+) Changed.*/\2 \3/p' \
  "$work/report" | awk '{ n += $1 + $2 } END { print n + 0 }')
# A struct that begins with struct_size may grow at its end: a caller built
# against the smaller one passes its own size, and the library reads no
# further. A change of nothing but such insertions, each at or past the
# struct's old size, is a compatible addition; anything else in the report
# (a member changed, removed or moved, an argument's type) is not.
appended=""
if [ "$gone" -ne 0 ]; then
  appended=$(awk '
    { line = $0; sub(/^[[:space:]]+/, "", line) }
    line == "" || line ~ /^(Functions|Variables) changes summary:/ { next }
    line ~ /^[0-9]+ functions? with some indirect sub-type changes?:$/ { next }
    line ~ /^[0-9]+ Added (functions?|variables?):$/ || line ~ /^\[A\] / { next }
    line ~ /^\[C\] .function .* has some indirect sub-type changes:$/ { next }
    line ~ /^parameter [0-9]+ of type .* has sub-type changes:$/ { next }
    line ~ /^in pointed to type .*:$/ || line ~ /^in unqualified underlying type .*:$/ { next }
    line ~ /^underlying type .struct [a-z_]+. at .* changed:$/ {
      name = line; sub(/^underlying type .struct /, "", name); sub(/. at .*/, "", name); structs[name]; next }
    line ~ /^type size changed from [0-9]+ to [0-9]+ \(in bits\)$/ { split(line, w, " "); old = w[5] + 0; next }
    line ~ /^[0-9]+ data member insertions?:$/ { next }
    line ~ /^.[^,]*., at offset [0-9]+ \(in bits\)/ {
      offset = line; sub(/.*at offset /, "", offset); sub(/ .*/, "", offset)
      if (offset + 0 >= old && old > 0) next }
    { bad = 1 }
    END { if (!bad) for (name in structs) print name }' "$work/report")
  for name in $appended; do
    grep -A1 -E "^typedef struct $name \{" include/kavlo.h | grep -q -E '^[[:space:]]+size_t struct_size;' || appended=""
  done
fi
if [ -n "$appended" ]; then
  echo "check_abi: compatible addition: fields appended to" $appended "(which begin with struct_size): refresh the baseline if they are meant"
  exit 0
fi
[ "$gone" -eq 0 ] || fail "$library changes $gone of the functions and variables of $baseline (above)"
if [ $((status & 4)) -ne 0 ] || [ -n "$added" ]; then
  echo "check_abi: only additions to the baseline (above): refresh it if they are meant"
else
  echo "check_abi: the interface is the baseline's"
fi
