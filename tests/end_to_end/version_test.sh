#!/usr/bin/env bash
# Every place a user reads the version says the one CMake's project() gives:
# `kavlo --version` and the PNG's Software text, kavlo.h's KAVLO_VERSION_*,
# the built library (kavlo_version_string through Python), kavlo.pc and the
# CMake package of an install of the build (find_package(kavlo MAJOR.MINOR)
# finds it, a later minor version does not), the Python package's
# __version__ and pyproject.toml, and the packages' changelog. The -V line
# is the classic one and is not a version.
#
# Usage: version_test.sh SOURCE_DIR BUILD_DIR KAVLO LIBKAVLO VERSION
set -eu
[ $# -eq 5 ] || { echo "usage: version_test.sh SOURCE_DIR BUILD_DIR KAVLO LIBKAVLO VERSION" >&2; exit 2; }
source=$1 build=$2 kavlo=$3 library=$4 version=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
same() {  # WHAT GOT
  if [ "$2" != "$version" ]; then
    echo "version_test: $1 says '$2', not '$version'" >&2
    failures=$((failures + 1))
  fi
}

[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "version_test: '$version' is not major.minor.patch" >&2; exit 1; }

line=$("$kavlo" --version | head -n 1)
same "kavlo --version" "${line#kavlo }"
[ "${line%% *}" = kavlo ] || { echo "version_test: --version's line is '$line'" >&2; failures=$((failures + 1)); }

"$kavlo" --quiet -p "$source/examples/testcard.pic" "$work/testcard.png"
# The tEXt chunk's keyword, its zero byte, the text.
software=$(tr '\0' ' ' < "$work/testcard.png" | LC_ALL=C grep -a -o 'Software kavlo [0-9.]*' | head -n 1)
same "the PNG's Software text" "${software#Software kavlo }"

header=$(sed -n -E 's/^#define KAVLO_VERSION_(MAJOR|MINOR|PATCH) ([0-9]+)$/\2/p' "$source/include/kavlo.h" |
  paste -s -d .)
same "kavlo.h" "$header"

python=$(KAVLO_LIBRARY=$library PYTHONPATH=$source/python PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c \
  'import kavlo; print(kavlo.__version__, kavlo.library_version())')
same "kavlo.__version__" "${python% *}"
same "kavlo_version_string() of $library" "${python#* }"
project=$(/usr/bin/python3 -c 'import sys, tomllib; print(tomllib.load(open(sys.argv[1], "rb"))["project"]["version"])' \
  "$source/python/pyproject.toml")
same "python/pyproject.toml" "$project"

cmake --install "$build" --prefix "$work/prefix" >/dev/null
pc=$(find "$work/prefix" -name kavlo.pc -print -quit)
[ -n "$pc" ] || { echo "version_test: the install holds no kavlo.pc" >&2; exit 1; }
same "kavlo.pc" "$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --modversion kavlo)"

# The CMake package: the version file itself, and find_package asking for
# this major.minor (what the docs show), and the next minor, which it is not.
config=$(find "$work/prefix" -name kavloConfigVersion.cmake -print -quit)
same "kavloConfigVersion.cmake" "$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$config")"
asked=${version%.*}
next=${asked%.*}.$((${asked#*.} + 1))
for request in "$asked" "$next"; do
  mkdir -p "$work/consumer-$request"
  cat > "$work/consumer-$request/CMakeLists.txt" <<CONSUMER
cmake_minimum_required(VERSION 3.22)
project(consumer NONE)
find_package(kavlo $request CONFIG)
message(STATUS "kavlo_FOUND=\${kavlo_FOUND} kavlo_VERSION=\${kavlo_VERSION}")
CONSUMER
  found=$(cmake -S "$work/consumer-$request" -B "$work/consumer-$request/build" \
    -DCMAKE_PREFIX_PATH="$work/prefix" 2>/dev/null | sed -n 's/^-- kavlo_FOUND=//p')
  if [ "$request" = "$asked" ]; then
    [ "${found%% *}" = 1 ] || { echo "version_test: find_package(kavlo $asked) failed" >&2; failures=$((failures + 1)); }
    same "find_package(kavlo $asked)'s kavlo_VERSION" "${found#*kavlo_VERSION=}"
  elif [ "${found%% *}" = 1 ]; then
    echo "version_test: find_package(kavlo $next) takes $version" >&2
    failures=$((failures + 1))
  fi
done

# The packages take their version from the changelog's first entry, which
# the build writes from doc/changelog.in with the project's version.
first=$(head -n 1 "$source/doc/changelog.in")
[ "$first" = "kavlo (@PROJECT_VERSION@) unstable; urgency=medium" ] ||
  { echo "version_test: doc/changelog.in begins '$first', not with the project's version" >&2; failures=$((failures + 1)); }
if [ -f "$build/changelog" ]; then
  same "the build's changelog" "$(dpkg-parsechangelog -l "$build/changelog" -S Version)"
fi

[ "$failures" -eq 0 ] || { echo "version_test: $failures places differ" >&2; exit 1; }
echo "version_test: every place says $version"
