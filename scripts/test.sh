#!/usr/bin/env bash
# Installs what building and testing kavlo need, builds it and runs every
# test twice: in a normal build, and again under AddressSanitizer and
# UndefinedBehaviorSanitizer; builds the browser page and tests it in
# headless Chromium; checks libkavlo's exported interface against
# its baseline (scripts/check_abi.sh); runs the library's threads test under
# ThreadSanitizer; then builds the fuzz targets with clang and runs each for
# a minute from the generated seeds; then checks the install, the manual
# pages and the Debian packages (with lintian, and without installing them),
# and converts the sample picture as the README's first command does.
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh test web
jobs=$(nproc)

for build in release sanitize; do
  case $build in
    # The release build insists on the gdk-pixbuf loader, whose tests run there.
    release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVLO_SANITIZE=OFF -DBUILD_TESTING=ON
                    -DKAVLO_PIXBUF_LOADER=ON) ;;
    sanitize) flags=(-DCMAKE_BUILD_TYPE=Debug -DKAVLO_SANITIZE=ON -DBUILD_TESTING=ON) ;;
  esac
  echo "== $build build"
  cmake -S . -B "build/$build" "${flags[@]}" >/dev/null
  cmake --build "build/$build" -j "$jobs" >/dev/null
  ctest --test-dir "build/$build" -j "$jobs" --output-on-failure --timeout 300 | grep -v '^ *Start ' 
  [ "${PIPESTATUS[0]}" -eq 0 ]
done

echo "== web"
# The browser page built to WebAssembly and tested in headless Chromium
# against the release build's program (tests/web).
bash scripts/web.sh build/web
KAVLO=build/release/kavlo KAVLO_WEB_PAGE=build/web/kavlo.html \
  /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/web

echo "== abi"
bash scripts/check_abi.sh build/release

echo "== threads"
# libkavlo alone under ThreadSanitizer, and its threads test against it:
# contexts encoding at once, racing to load libpng and libtiff.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVLO_TSAN=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target kavlo_shared >/dev/null
bash tests/library/run_tests.sh --library build/tsan/libkavlo.so.0 --cflags -fsanitize=thread threads

echo "== fuzz"
# The gdk-pixbuf loader is C: its compiler is clang too.
cmake -S . -B build/fuzz -DKAVLO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14 \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DKAVLO_PIXBUF_LOADER=ON >/dev/null
cmake --build build/fuzz -j "$jobs" --target convert_fuzz pipe_fuzz to_picture_fuzz library_fuzz \
  pixbuf_loader_fuzz make_seeds >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/fuzz/fuzz/make_seeds "$work/convert" "$work/pipe" "$work/to_picture" "$work/library"
# The targets write a file or more per input: in memory they cost far less.
scratch=/dev/shm
[ -d "$scratch" ] && [ -w "$scratch" ] || scratch=/tmp
for target in convert pipe to_picture library pixbuf_loader; do
  # The program's own messages (one or more per input) would drown the
  # fuzzer's; -close_fd_mask=2 sends them to /dev/null, and the fuzzer's
  # lines and any sanitizer report still come.
  found=build/fuzz/found/$target
  rm -rf "$found" && mkdir -p "$found"
  regressions=()
  [ -d "fuzz/regressions/$target" ] && regressions=("fuzz/regressions/$target")
  # The loader's target takes the convert target's inputs.
  seeds=$work/$target
  [ "$target" = pixbuf_loader ] && seeds=$work/convert
  if ! TMPDIR=$scratch build/fuzz/fuzz/${target}_fuzz -max_total_time=60 -timeout=20 -max_len=8192 \
      -close_fd_mask=2 -print_final_stats=1 -artifact_prefix="$found/" \
      "$seeds" "${regressions[@]}" >"$work/$target.log" 2>&1; then
    tail -n 60 "$work/$target.log"
    echo "fuzz: $target found a fault; the input is kept in $found" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$work/$target.log" |
    sed "s/^/$target: /"
done

echo "== install and package"
bash scripts/check_install.sh build/release
echo "== sample"
bash scripts/sample.sh
