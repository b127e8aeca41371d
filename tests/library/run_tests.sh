#!/usr/bin/env bash
# Compiles one of libkavlo's C tests with the system's cc, as C99 with every
# warning an error, against the installed header and shared library, and
# runs it beside the kavlo program it compares with.
#
# Usage: run_tests.sh [OPTION]... TEST
#   --build DIR     install the build DIR into a fresh prefix (cmake
#                   --install) and compile against the prefix
#   --library FILE  without --build: a libkavlo.so.0 to compile against,
#                   with the source tree's include/ (a build of the
#                   library alone, as the threads check's under TSan)
#   --program FILE  the kavlo program
#   --source DIR    the source tree (default: this script's)
#   --cflags FLAGS  more flags for compiling and linking: the sanitizers'
# TEST is the name of a C file here without _test.c: api, rows, encode,
# refusals, names, formats, make, image or threads.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
build='' library='' program='' cflags=''
while [ $# -gt 1 ]; do
  case $1 in
    --build) build=$2 ;;
    --library) library=$2 ;;
    --program) program=$2 ;;
    --source) source=$2 ;;
    --cflags) cflags=$2 ;;
    *) echo "run_tests: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
[ $# -eq 1 ] || { echo "usage: run_tests.sh [OPTION]... TEST" >&2; exit 2; }
test=$1
[ -f "$here/${test}_test.c" ] || { echo "run_tests: no test $test" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/files"

if [ -n "$build" ]; then
  prefix=$work/prefix
  cmake --install "$build" --prefix "$prefix" >/dev/null
  include=$prefix/include
  shared=$(find "$prefix" -name libkavlo.so -print -quit)
  [ -f "$include/kavlo.h" ] && [ -n "$shared" ] ||
    { echo "run_tests: the install of $build holds no kavlo.h or libkavlo.so" >&2; exit 1; }
  libdir=$(dirname "$shared")
elif [ -n "$library" ]; then
  include=$source/include
  libdir=$work/lib
  mkdir "$libdir"
  cp "$library" "$libdir/libkavlo.so.0"
  ln -s libkavlo.so.0 "$libdir/libkavlo.so"
else
  echo "run_tests: give --build or --library" >&2
  exit 2
fi

# $cflags is a list of flags: split on blanks on purpose.
# shellcheck disable=SC2086
cc -std=c99 -Wall -Wextra -pedantic -Werror -g $cflags -I"$include" \
  "$here/support.c" "$here/${test}_test.c" -o "$work/${test}_test" \
  -L"$libdir" -Wl,-rpath,"$libdir" -lkavlo -pthread

# The test runs with the library it was built against, not another found
# on the system's paths.
if ! ldd "$work/${test}_test" | grep -q "=> $libdir/libkavlo.so.0 "; then
  echo "run_tests: ${test}_test does not load $libdir/libkavlo.so.0" >&2
  exit 1
fi

# The children's standard error goes to a file the tests read; a child that
# a sanitizer stops exits with a failure, which the tests see.
KAVLO_PROGRAM=$program KAVLO_SOURCE=$source KAVLO_PILLOW=$here/pillow.py KAVLO_WORK=$work/files \
  "$work/${test}_test"
