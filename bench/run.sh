#!/usr/bin/env bash
# Builds kavlo for speed and benchmarks it: first its inner pieces (Google
# Benchmark), then whole runs beside the peers (bench.py). Arguments go to
# bench.py (--runs N, --only FORMAT or SECTION, --pictures 4c,2c,8c);
# --only inner runs the inner pieces alone, and any other --only skips them.
#
# --against REV instead builds the program of revision REV beside the work
# tree (its files from git archive, in build/against/COMMIT) and times the
# two builds run by run (bench/against.py, which takes --runs, --only,
# --pictures, --large and --pin).
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh bench web

against=
args=()
previous=
for arg in "$@"; do
  if [ "$previous" = --against ]; then
    against=$arg
  else
    case $arg in
      --against) ;;
      --against=*) against=${arg#--against=} ;;
      *) args+=("$arg") ;;
    esac
  fi
  previous=$arg
done
if [ "$previous" = --against ]; then
  echo "run.sh: --against needs a revision" >&2
  exit 2
fi

cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DKAVLO_SANITIZE=OFF -DBUILD_TESTING=OFF \
  -DKAVLO_BENCH=ON >/dev/null

if [ -n "$against" ]; then
  commit=$(git rev-parse --verify --quiet "$against^{commit}") || {
    echo "run.sh: no revision '$against' in this repository" >&2
    exit 2
  }
  cmake --build build/bench -j "$(nproc)" --target kavlo >/dev/null
  old=build/against/${commit:0:12}
  # The revision's files, once: a commit's files never change. The marker
  # is written last, so a cut-short unpacking is redone.
  if [ ! -e "$old/unpacked" ]; then
    rm -rf "$old"
    mkdir -p "$old/src"
    git archive "$commit" | tar -x -C "$old/src"
    touch "$old/unpacked"
  fi
  # Only the options that revision's CMakeLists.txt knows, and only the
  # program: older revisions lack some of today's options and targets.
  options=(-DCMAKE_BUILD_TYPE=Release)
  grep -q 'option(KAVLO_SANITIZE' "$old/src/CMakeLists.txt" && options+=(-DKAVLO_SANITIZE=OFF)
  grep -q 'include(CTest)' "$old/src/CMakeLists.txt" && options+=(-DBUILD_TESTING=OFF)
  if ! { cmake -S "$old/src" -B "$old/build" "${options[@]}" &&
         cmake --build "$old/build" -j "$(nproc)" --target kavlo; } >"$old/build.log" 2>&1; then
    tail -20 "$old/build.log" >&2
    echo "run.sh: building $against ($commit) failed; the whole log: $old/build.log" >&2
    exit 1
  fi
  new_name=$(git describe --always --dirty 2>/dev/null || echo "work tree")
  exec /usr/bin/python3 bench/against.py --new build/bench/kavlo --old "$old/build/kavlo" \
    --new-name "work tree at $new_name" --old-name "$against = ${commit:0:12}" \
    --work build/bench/pictures "${args[@]}"
fi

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
