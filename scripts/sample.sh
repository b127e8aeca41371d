#!/usr/bin/env bash
# Installs what building kavlo needs, builds it and converts the bundled test card
# examples/testcard.pic into every output format, in the folder out/.
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# A first configure leaves out the tests, whose GoogleTest only
# `setup.sh test` installs; a build configured before keeps its tests.
testing=()
[ -f build/release/CMakeCache.txt ] || testing=(-DBUILD_TESTING=OFF)
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo "${testing[@]}" >/dev/null
# The program, and the gzip'd manual page that installing it takes.
cmake --build build/release -j "$(nproc)" --target kavlo kavlo_gzipped >/dev/null
mkdir -p out
# The formats as the program lists them in its help: after the "Formats"
# heading, a letter, a name and an extension a line, up to an empty line.
formats=$(./build/release/kavlo --help | sed -n '/^Formats/,/^$/{/^  /p}')
[ -n "$formats" ] || { echo "kavlo --help lists no formats" >&2; exit 1; }
while read -r letter name extension; do
  ./build/release/kavlo "-$letter" examples/testcard.pic "out/testcard$extension"
  echo "wrote out/testcard$extension ($name)"
done <<< "$formats"
