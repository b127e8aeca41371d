#!/usr/bin/env bash
# Builds kavlo for speed and runs the benchmark beside the peers.
# Arguments go to bench.py (--runs N, --only FORMAT).
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKAVLO_SANITIZE=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build build/bench -j "$(nproc)" --target kavlo >/dev/null
exec /usr/bin/python3 bench/bench.py --kavlo build/bench/kavlo --work build/bench/pictures "$@"
