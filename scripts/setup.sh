#!/usr/bin/env bash
# Installs the Debian packages kavlo needs: with no argument only what
# building it needs; `test` adds what the tests, the fuzz targets and the
# package check use, `bench` what the benchmark uses,
# `web` what building and testing the browser page use. Idempotent: when
# everything is already installed it prints nothing and touches nothing.
# Run as root (or through sudo) on Debian 12.
# Usage: setup.sh [test] [bench] [web]
set -eu

# The compiler and make (with dpkg-dev, whose dpkg-buildflags the package
# build uses), CMake, the libraries kavlo writes through (libpng's headers
# also for reading PNG files, libdeflate's for compressing them, zlib's for
# joining libdeflate's pieces), and giflib, libjpeg-turbo and libwebp,
# which read GIF, JPEG and WebP files back;
# stb_image_resize (libstb-dev, header only), which scales to-picture's images;
# nettle, whose SHA-256 (with the processor's SHA instructions) a batch's
# report takes, and pkgconf, which finds it.
packages=(build-essential cmake libstb-dev libpng-dev libdeflate-dev libtiff-dev libgif-dev libjpeg62-turbo-dev
          libwebp-dev zlib1g-dev nettle-dev pkgconf)
for group in "$@"; do
  case $group in
    test) packages+=(
      libgtest-dev
      # The manual page check renders the page with man.
      man-db
      # Independent decoders the tests check kavlo's files with.
      netpbm python3-pil giflib-tools libtiff-tools pngcheck ghostscript
      # djpeg decodes the JPEGs --to-picture reads, at each scale, beside it.
      libjpeg-turbo-progs
      # The fuzz targets: clang with libFuzzer and the sanitizers' runtimes.
      clang-14 libclang-rt-14-dev
      # --show drawn on a real terminal; the manual's --info examples read
      # its lines with jq.
      tmux jq
      # A batch's syncs are checked in order under strace; the README's
      # archive split across jobs runs under GNU parallel.
      strace parallel
      # The package check.
      lintian
      # The library's example is built as its users build it, with the
      # flags pkg-config reads from kavlo.pc.
      pkgconf
      # abidiff and abidw: libkavlo.so.0's exported interface against the
      # baseline in abi/ (scripts/check_abi.sh).
      abigail-tools
      # The desktop: the gdk-pixbuf loader is built against gdk-pixbuf's
      # development files; its tests type files through GIO and load them
      # through gdk-pixbuf from Python (the MIME database and the loader
      # cache made in a temporary prefix), run the thumbnailer under
      # bubblewrap, and open a picture in Eye of GNOME under Xvfb (xauth for
      # xvfb-run, a session bus) with ImageMagick's import for screenshots.
      libgdk-pixbuf-2.0-dev gir1.2-gdkpixbuf-2.0 python3-gi shared-mime-info
      bubblewrap xvfb xauth eog dbus-daemon imagemagick
      # The Python package's tests: pytest runs them, numpy is what
      # to_array gives, and venv (which brings pip) makes the fresh
      # environment `pip install ./python` is tested in.
      python3-pytest python3-numpy python3-venv
      # ImageMagick's convert writes the 16- and 32-bit and RLE8 BMPs that
      # --to-picture's tests read back.
      imagemagick
    ) ;;
    bench) packages+=(
      # The peers kavlo is timed beside, and numpy, which makes the pictures
      # and unpacks them for Pillow.
      netpbm python3-pil python3-numpy
      # djpeg: a JPEG decoded alone, beside kavlo making a picture of it.
      libjpeg-turbo-progs
      # The inner pieces are timed with Google Benchmark, peak memory with
      # GNU time, and perf shows where the PNG and TIFF runs spend their time;
      # strace counts pipe mode's system calls.
      libbenchmark-dev time linux-perf strace
      # djpeg: the to-picture case's peer, decoding its JPEG alone.
      libjpeg-turbo-progs
    ) ;;
    web) packages+=(
      # The browser page: libkavlo compiled to WebAssembly (scripts/web.sh),
      # and its tests in headless Chromium driven by selenium, with Pillow
      # to decode the downloads and pytest to run them.
      emscripten chromium chromium-driver python3-selenium python3-pil python3-pytest
    ) ;;
    *) echo "setup: unknown group '$group' (test, bench, web)" >&2; exit 2 ;;
  esac
done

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
