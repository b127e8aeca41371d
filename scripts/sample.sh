#!/usr/bin/env bash
# Installs what kavlo needs, builds it and converts the bundled test card
# examples/testcard.pic into every output format, in the folder out/.
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target kavlo >/dev/null
mkdir -p out
./build/release/kavlo -x examples/testcard.pic out/testcard.pcx
echo "wrote out/testcard.pcx"
./build/release/kavlo -t examples/testcard.pic out/testcard.tif
echo "wrote out/testcard.tif"
./build/release/kavlo -p examples/testcard.pic out/testcard.png
echo "wrote out/testcard.png"
./build/release/kavlo -g examples/testcard.pic out/testcard.gif
echo "wrote out/testcard.gif"
./build/release/kavlo -s examples/testcard.pic out/testcard.eps
echo "wrote out/testcard.eps"
./build/release/kavlo -b examples/testcard.pic out/testcard.bmp
echo "wrote out/testcard.bmp"
