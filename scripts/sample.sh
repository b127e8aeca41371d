#!/usr/bin/env bash
# Installs what kavlo needs, builds it and converts the bundled test card
# examples/testcard.pic into every output format, in the folder out/.
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target kavlo >/dev/null
mkdir -p out
for format in x:pcx t:tif p:png g:gif s:eps b:bmp; do
  ./build/release/kavlo "-${format%%:*}" examples/testcard.pic "out/testcard.${format#*:}"
  echo "wrote out/testcard.${format#*:}"
done
