#!/usr/bin/env bash
# Builds the browser page: libkavlo's own sources (the kavlo_library_core
# list in CMakeLists.txt) and the page's glue (web/) compiled to WebAssembly
# with Debian's emscripten, then the page, its style, its scripts and the
# module put into one self-contained file, DIR/kavlo.html. DIR/kavlo_module.js
# (the module alone, for node) and DIR/convert.js (the page's converters) are
# left beside it for the benchmark.
# Usage: scripts/web.sh [DIR]   (default build/web)
set -eu
cd "$(dirname "$0")/.."
dir=${1:-build/web}
mkdir -p "$dir/objects"
# Debian's emscripten runs its JavaScript parts with the machine's node,
# which looks for Debian's node modules (acorn, ...) only here.
export NODE_PATH=/usr/share/nodejs
command -v em++ >/dev/null || { echo "web: em++ not found (bash scripts/setup.sh web)" >&2; exit 1; }

# The library's sources include png.h, libdeflate.h, zlib.h, tiffio.h,
# gif_lib.h, jpeglib.h and webp's decode.h and demux.h for the loaders'
# declarations. Only those headers (and the ones they include) are given, as
# links in a folder of their own: the rest of /usr/include is the machine's
# C library, not emscripten's. Nothing of libpng, libdeflate, zlib, libtiff,
# giflib, libjpeg or libwebp is linked; in the browser they cannot be
# loaded, and the library reports that (web/no_shared_libraries.c): the page
# decodes JPEG and WebP with the browser's own decoders.
headers=$dir/include
mkdir -p "$headers"
for h in /usr/include/libpng16/png.h /usr/include/libpng16/pngconf.h /usr/include/libpng16/pnglibconf.h \
         /usr/include/libdeflate.h /usr/include/zlib.h /usr/include/zconf.h \
         /usr/include/x86_64-linux-gnu/tiffio.h /usr/include/x86_64-linux-gnu/tiff.h \
         /usr/include/x86_64-linux-gnu/tiffvers.h /usr/include/x86_64-linux-gnu/tiffconf.h \
         /usr/include/gif_lib.h /usr/include/jpeglib.h /usr/include/jerror.h /usr/include/jmorecfg.h \
         /usr/include/x86_64-linux-gnu/jconfig.h /usr/include/webp/decode.h /usr/include/webp/demux.h \
         /usr/include/webp/mux_types.h /usr/include/webp/types.h; do
  [ -f "$h" ] || { echo "web: $h is missing (bash scripts/setup.sh)" >&2; exit 1; }
  case $h in
    */webp/*) mkdir -p "$headers/webp"; ln -sfn "$h" "$headers/webp/$(basename "$h")" ;;
    *) ln -sfn "$h" "$headers/$(basename "$h")" ;;
  esac
done
# stb_image_resize, header only, which formats/resample.cpp compiles in, as
# <stb/stb_image_resize.h>.
stb=/usr/include/stb/stb_image_resize.h
[ -f "$stb" ] || { echo "web: $stb is missing (bash scripts/setup.sh)" >&2; exit 1; }
mkdir -p "$headers/stb"
ln -sfn "$stb" "$headers/stb/stb_image_resize.h"

# The core sources, as CMake lists them for kavlo_formats and
# kavlo_library_core, so that a source added there comes here too.
mapfile -t sources < <(sed -n '/^add_library(kavlo_formats STATIC/,/^)/p;/^add_library(kavlo_library_core OBJECT/,/^)/p' \
  CMakeLists.txt | grep -o 'src/[a-z_/]*\.cpp')
[ ${#sources[@]} -gt 20 ] || { echo "web: the core sources were not found in CMakeLists.txt" >&2; exit 1; }
sources+=(web/kavlo_web.cpp web/no_shared_libraries.c)

# The program's version, as CMake's project() line gives it to every target.
version=$(sed -n 's/^project(kavlo VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "web: no project version in CMakeLists.txt" >&2; exit 1; }
# Each source's compile, run by xargs below; its flags come in
# KAVLO_WEB_FLAGS (none holds a blank).
export KAVLO_WEB_FLAGS="-O3 -fexceptions -Wall -Wextra -Isrc -Iinclude -I$headers -include web/libcxx_compat.h -DKAVLO_BUILDING -DKAVLO_PROGRAM_VERSION=\"$version\"
  -DKAVLO_LIBPNG_SONAME=\"libpng16.so.16\" -DKAVLO_LIBDEFLATE_SONAME=\"libdeflate.so.0\"
  -DKAVLO_LIBZ_SONAME=\"libz.so.1\" -DKAVLO_LIBTIFF_SONAME=\"libtiff.so.6\"
  -DKAVLO_LIBGIF_SONAME=\"libgif.so.7\" -DKAVLO_LIBJPEG_SONAME=\"libjpeg.so.62\"
  -DKAVLO_LIBWEBP_SONAME=\"libwebp.so.7\" -DKAVLO_LIBWEBPDEMUX_SONAME=\"libwebpdemux.so.2\""
compile() {
  local source=$1 object=$2
  # shellcheck disable=SC2086
  case $source in
    *.c) emcc -std=c99 $KAVLO_WEB_FLAGS -c "$source" -o "$object" ;;
    *) em++ -std=c++20 $KAVLO_WEB_FLAGS -c "$source" -o "$object" ;;
  esac
}
export -f compile
objects=()
pending=()
for s in "${sources[@]}"; do
  o=$dir/objects/$(echo "${s%.*}" | tr / _).o
  objects+=("$o")
  if [ ! -f "$o" ] || [ "$s" -nt "$o" ] || [ -n "$(find src include web -name '*.h' -newer "$o" -print -quit)" ]; then
    rm -f "$o"
    pending+=("$s" "$o")
  fi
done
if [ ${#pending[@]} -gt 0 ]; then
  printf '%s\0' "${pending[@]}" | xargs -0 -n 2 -P "${KAVLO_WEB_JOBS:-6}" bash -c 'compile "$@"' compile || true
  for ((i = 1; i < ${#pending[@]}; i += 2)); do
    [ -f "${pending[i]}" ] || { echo "web: ${pending[i-1]} did not compile" >&2; exit 1; }
  done
fi

# The functions the page calls: kavlo.h's and the glue's.
exported=$(grep -ho 'kavlo_[a-z_]*(' include/kavlo.h web/kavlo_web.cpp | grep -v 'kavlo_[a-z_]*_fn(' |
  sort -u | sed 's/($//; s/^/_/' | paste -sd, -)
em++ -O3 -fexceptions "${objects[@]}" -o "$dir/kavlo_module.js" \
  -sMODULARIZE=1 -sEXPORT_NAME=createKavlo -sSINGLE_FILE=1 -sENVIRONMENT=web,node \
  -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB -sDYNAMIC_EXECUTION=0 -sFILESYSTEM=0 \
  -sEXPORTED_FUNCTIONS="$exported,_malloc,_free" \
  -sEXPORTED_RUNTIME_METHODS=UTF8ToString,stringToUTF8,lengthBytesUTF8

cp web/convert.js "$dir/convert.js"
/usr/bin/python3 web/assemble.py web/page.html "$dir/kavlo_module.js" "$dir/kavlo.html"
# The page is meant to be small enough to mail or keep on a stick: 600 KB.
size=$(stat -c %s "$dir/kavlo.html")
if [ "$size" -ge 614400 ]; then
  echo "web: $dir/kavlo.html is $size bytes, over 600 KB" >&2
  exit 1
fi
echo "web: $dir/kavlo.html, $size bytes"
