#!/usr/bin/env bash
# Installs the Debian packages that kavlo, its tests and its benchmarks need.
# Idempotent: when everything is already installed it prints nothing and
# touches nothing. Run as root (or through sudo) on Debian 12.
set -eu

packages=(
  build-essential cmake pkg-config
  libpng-dev libtiff-dev zlib1g-dev
  libgtest-dev
  # The manual page check renders the page with man.
  man-db
  # Independent decoders the tests check kavlo's files with.
  netpbm python3-pil giflib-tools libtiff-tools pngcheck ghostscript
  # The benchmark: its pictures are made with numpy; the inner pieces are
  # timed with Google Benchmark, peak memory with GNU time, and perf shows
  # where the PNG and TIFF runs spend their time.
  python3-numpy libbenchmark-dev time linux-perf
  # The fuzz targets: clang with libFuzzer and the sanitizers' runtimes.
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
