#!/usr/bin/env bash
# Installs what kavlo needs, builds it and runs every test twice: in a normal
# build, and again under AddressSanitizer and UndefinedBehaviorSanitizer;
# then checks the install, the manual page and the Debian package, and
# converts the sample picture as the README's first command does.
set -eu
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

for build in release sanitize; do
  case $build in
    release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVLO_SANITIZE=OFF) ;;
    sanitize) flags=(-DCMAKE_BUILD_TYPE=Debug -DKAVLO_SANITIZE=ON) ;;
  esac
  echo "== $build build"
  cmake -S . -B "build/$build" "${flags[@]}" >/dev/null
  cmake --build "build/$build" -j "$jobs" >/dev/null
  ctest --test-dir "build/$build" -j "$jobs" --output-on-failure --timeout 300 | grep -v '^ *Start ' 
  [ "${PIPESTATUS[0]}" -eq 0 ]
done

echo "== install and package"
bash scripts/check_install.sh build/release
echo "== sample"
bash scripts/sample.sh
