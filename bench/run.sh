#!/usr/bin/env bash
# Builds kavlo for speed and benchmarks it: first its inner pieces (Google
# Benchmark), then whole runs beside the peers (bench.py). Arguments go to
# bench.py (--runs N, --only FORMAT or SECTION, --pictures 4c,2c,8c);
# --only inner runs the inner pieces alone, and any other --only skips them.
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh bench web
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKAVLO_SANITIZE=OFF -DBUILD_TESTING=OFF \
  -DKAVLO_BENCH=ON >/dev/null
cmake --build build/bench -j "$(nproc)" --target kavlo kavlo_inner_bench library_bench >/dev/null

only=
previous=
for arg in "$@"; do
  [ "$previous" = --only ] && only=$arg
  case $arg in --only=*) only=${arg#--only=} ;; esac
  previous=$arg
done
if [ -z "$only" ] || [ "$only" = inner ]; then
  echo "== inner pieces (Google Benchmark)"
  # The whole PCX picture is timed by bench.py (pcx), which names the picture.
  build/bench/bench/kavlo_inner_bench --benchmark_min_time=0.2 --benchmark_filter=-BM_PCXPicture
fi
[ "$only" = inner ] && exit 0
# The browser page's WebAssembly build, for the web section (needs emscripten).
web=()
if [ -z "$only" ] || [ "$only" = web ]; then
  bash scripts/web.sh build/bench/web >/dev/null
  web=(--web build/bench/web)
fi
exec /usr/bin/python3 bench/bench.py --kavlo build/bench/kavlo --inner build/bench/bench/kavlo_inner_bench \
  --library build/bench/bench/library_bench "${web[@]}" --work build/bench/pictures "$@"
