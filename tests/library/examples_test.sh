#!/usr/bin/env bash
# Builds examples/pic2ppm.c as a user of the installed library builds it:
# `cmake --install` of the build into a temporary prefix, then the program
# compiled with the flags `pkg-config kavlo` gives, again linked with
# libkavlo.a, and again by a CMake project through find_package(kavlo).
# Each of the three converts a few pictures, and each PPM must be byte for
# byte what kavlo's own PNG of the same picture decodes to with netpbm. A
# picture cut short must fail with kavlo's message and leave no PPM; the
# versions of the header, the library, kavlo.pc and the CMake package must
# agree. The README's Python example runs too, in a plain build.
# Usage: examples_test.sh BUILD_DIR SOURCE_DIR LIBDIR [CFLAG...]
#   LIBDIR is the install's library folder below the prefix (lib, or
#   lib/x86_64-linux-gnu); the CFLAGs go to every compile and link (the
#   sanitizer build passes its -fsanitize flags).
set -u
build=$1
source_dir=$(cd "$2" && pwd)
libdir=$3
shift 3
extra_flags=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "examples_test: $*" >&2; failed=1; }
stop() { echo "examples_test: $*" >&2; exit 1; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || stop "cmake --install failed"
kavlo=$prefix/bin/kavlo
pc() { PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config "$@" kavlo; }
pc --exists || stop "pkg-config does not find kavlo.pc in $prefix/$libdir/pkgconfig"

# The three builds of the program. Word splitting of pkg-config's output
# is meant: it is a list of flags.
cflags=(-std=c99 -Wall -Wextra -pedantic -Werror "${extra_flags[@]}")
example=$source_dir/examples/pic2ppm.c
# shellcheck disable=SC2046
cc "${cflags[@]}" -o "$work/pic2ppm-shared" "$example" $(pc --cflags --libs) ||
  stop "pic2ppm.c does not build with pkg-config --cflags --libs kavlo"
static_libs=$(pc --static --libs)
static_libs=${static_libs/-lkavlo/-Wl,-Bstatic -lkavlo -Wl,-Bdynamic}
# shellcheck disable=SC2046,SC2086
cc "${cflags[@]}" -o "$work/pic2ppm-static" "$example" $(pc --cflags) $static_libs ||
  stop "pic2ppm.c does not link with libkavlo.a and pkg-config --static --libs kavlo"
if readelf -d "$work/pic2ppm-static" | grep -q 'NEEDED.*libkavlo'; then
  fail "the static link still needs libkavlo.so"
fi

mkdir "$work/consumer"
cat > "$work/consumer/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.22)
project(consumer C)
set(CMAKE_C_STANDARD 99)
set(CMAKE_C_STANDARD_REQUIRED ON)
set(CMAKE_C_EXTENSIONS OFF)
find_package(kavlo 0.7 REQUIRED)
message(STATUS "kavlo version: \${kavlo_VERSION}")
add_executable(pic2ppm "$example")
target_compile_options(pic2ppm PRIVATE -Wall -Wextra -pedantic -Werror)
target_link_libraries(pic2ppm PRIVATE kavlo::kavlo)
EOF
cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="${extra_flags[*]}" > "$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log" >&2; stop "find_package(kavlo) failed"; }
cmake --build "$work/consumer/build" >> "$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log" >&2; stop "the CMake project does not build against kavlo::kavlo"; }
cmake_version=$(sed -n 's/^-- kavlo version: //p' "$work/consumer.log")

# The versions: the header's macros, the library's kavlo_version() and
# kavlo_version_string(), kavlo.pc's and the CMake package's.
cat > "$work/version.c" <<'EOF'
#include <kavlo.h>
#include <stdio.h>
int main(void)
{
    printf("%d.%d.%d %s %d\n", KAVLO_VERSION_MAJOR, KAVLO_VERSION_MINOR, KAVLO_VERSION_PATCH,
           kavlo_version_string(), kavlo_version() == KAVLO_VERSION);
    return 0;
}
EOF
# shellcheck disable=SC2046
cc "${cflags[@]}" -o "$work/version" "$work/version.c" $(pc --cflags --libs) || stop "version.c does not build"
header_version=$(LD_LIBRARY_PATH=$prefix/$libdir "$work/version")
expected=$(pc --modversion)
[ "$header_version" = "$expected $expected 1" ] ||
  fail "versions differ: header, library and same-number check '$header_version', kavlo.pc '$expected'"
[ "$cmake_version" = "$expected" ] || fail "the CMake package is version '$cmake_version', kavlo.pc '$expected'"

# The pictures: the test card (4 colours), and small ones made here from
# fixed pseudo-random bytes: 2 colours 37 pixels wide (not a whole byte), 8
# colours of odd width, and a headerless dump with a partial last line,
# read in 8 colours with -m 8 and in 4 with -m 0 (without -m pic2ppm refuses
# it, below).
cp "$source_dir/examples/testcard.pic" "$work/testcard.pic"
/usr/bin/python3 - "$work" <<'EOF'
import random, struct, sys
folder = sys.argv[1]
random.seed(7)
def noise(count):
    return bytes(random.randrange(256) for _ in range(count))
def picture(name, width, height, bytes_per_line, mode):
    header = b"\x4a\xfc" + struct.pack(">hhhBB", width, height, bytes_per_line, mode, 0)
    open(f"{folder}/{name}", "wb").write(header + noise(height * bytes_per_line))
picture("two.pic", 37, 5, 6, 2)
picture("eight.pic", 29, 4, 8, 8)
open(f"{folder}/dump.bin", "wb").write(noise(128 * 3 + 50))
EOF
cases=(
  # picture  kavlo's options
  "testcard.pic"
  "two.pic"
  "eight.pic"
  "dump.bin -m 8"
  "dump.bin -m 0"
)
for binary in shared static cmake; do
  case $binary in
    cmake) program=$work/consumer/build/pic2ppm ;;
    *) program=$work/pic2ppm-$binary ;;
  esac
  for entry in "${cases[@]}"; do
    read -r picture options <<< "$entry"
    # shellcheck disable=SC2086
    "$kavlo" --quiet $options -p "$work/$picture" "$work/expected.png" ||
      { fail "kavlo $options -p $picture failed"; continue; }
    pngtopnm "$work/expected.png" | ppmtoppm > "$work/expected.ppm"
    # shellcheck disable=SC2086
    if ! LD_LIBRARY_PATH=$prefix/$libdir "$program" $options "$work/$picture" "$work/out.ppm"; then
      fail "$binary pic2ppm $options $picture failed"
    elif ! cmp -s "$work/expected.ppm" "$work/out.ppm"; then
      fail "$binary pic2ppm $options $picture differs from kavlo's PNG"
    fi
    # Standard input and output, the input a pipe, which cannot be
    # repositioned.
    rm -f "$work/out.ppm"
    # shellcheck disable=SC2086
    if ! LD_LIBRARY_PATH=$prefix/$libdir "$program" $options - - \
        < <(cat "$work/$picture") > "$work/out.ppm"; then
      fail "$binary pic2ppm $options - - < $picture failed"
    elif ! cmp -s "$work/expected.ppm" "$work/out.ppm"; then
      fail "$binary pic2ppm $options - - < $picture differs from kavlo's PNG"
    fi
  done
done

# A picture cut short: kavlo writes it and fails with the number of bytes
# missing; pic2ppm fails with the same words (the library calls every input
# "input", kavlo names the file) and leaves no file.
head -c 1000 "$work/testcard.pic" > "$work/short.pic"
"$kavlo" --quiet -p "$work/short.pic" "$work/short.png" 2> "$work/kavlo.err" &&
  fail "kavlo converted a picture cut short without failing"
kavlo_line=$(tail -n 1 "$work/kavlo.err")
[[ $kavlo_line == "$work/short.pic: "?* ]] ||
  fail "kavlo's line for a picture cut short names no file: '$kavlo_line'"
for binary in shared static cmake; do
  case $binary in
    cmake) program=$work/consumer/build/pic2ppm ;;
    *) program=$work/pic2ppm-$binary ;;
  esac
  LD_LIBRARY_PATH=$prefix/$libdir "$program" "$work/short.pic" "$work/short.ppm" 2> "$work/pic2ppm.err" &&
    fail "$binary pic2ppm converted a picture cut short without failing"
  line=$(cat "$work/pic2ppm.err")
  if [ "${line#pic2ppm: input: }" != "${kavlo_line#"$work/short.pic: "}" ]; then
    fail "$binary pic2ppm says '$line' for a picture cut short, kavlo '$kavlo_line'"
  fi
  [ ! -e "$work/short.ppm" ] || fail "$binary pic2ppm left a PPM of a picture cut short"
done

# A dump without -m: the library reads only a picture with the header
# then, and pic2ppm fails with the line kavlo --batch prints for it in the
# library's words (its input is "input", its setting headerless_mode) and
# leaves no file.
batch_line=$("$kavlo" --batch -p "$work/dump.bin" 2>&1 >/dev/null | head -n 1)
[[ $batch_line == "$work/dump.bin: "?* ]] || fail "kavlo --batch's line for a dump names no file: '$batch_line'"
batch_line=${batch_line/"; give -m to "/"; give headerless_mode to "}
for binary in shared static cmake; do
  case $binary in
    cmake) program=$work/consumer/build/pic2ppm ;;
    *) program=$work/pic2ppm-$binary ;;
  esac
  LD_LIBRARY_PATH=$prefix/$libdir "$program" "$work/dump.bin" "$work/dump.ppm" 2> "$work/pic2ppm.err" &&
    fail "$binary pic2ppm converted a dump without -m"
  line=$(cat "$work/pic2ppm.err")
  [ "${line#pic2ppm: input: }" = "${batch_line#"$work/dump.bin: "}" ] ||
    fail "$binary pic2ppm says '$line' for a dump without -m, kavlo --batch '$batch_line'"
  [ ! -e "$work/dump.ppm" ] || fail "$binary pic2ppm left a PPM of a dump without -m"
done

# The README's Python example, taken from its section so that the two
# cannot drift, run as written in a folder holding the test card, against
# this install's libkavlo.so.0 and the package from the sources. A sanitizer
# build's library cannot be loaded into Python, so it runs in the plain
# builds only.
if [ ${#extra_flags[@]} -eq 0 ]; then
  mkdir "$work/python"
  cp "$source_dir/examples/testcard.pic" "$work/python/"
  sed -n '/^## Python$/,/^## [^P]/p' "$source_dir/README.md" |
    sed -n '/^```python$/,/^```$/{/^```/d;p}' > "$work/python/example.py"
  lines=$(wc -l < "$work/python/example.py")
  [ "$lines" -eq 5 ] || fail "the README's Python example is $lines lines, not five"
  if ! (cd "$work/python" && KAVLO_LIBRARY=$prefix/$libdir/libkavlo.so.0 PYTHONPATH=$source_dir/python \
        PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 example.py); then
    fail "the README's Python example failed"
  else
    "$kavlo" --quiet -g "$work/python/testcard.pic" "$work/python/expected.gif"
    cmp -s "$work/python/expected.gif" "$work/python/testcard.gif" ||
      fail "the README's Python example wrote another GIF than kavlo -g"
    size=$(/usr/bin/python3 -c 'import sys; from PIL import Image; print(*Image.open(sys.argv[1]).size)' \
           "$work/python/small.png")
    [ "$size" = "256 128" ] || fail "the README's Python example made a PNG of $size, not 256 128"
  fi
fi

[ "$failed" -eq 0 ] && echo "pic2ppm through pkg-config, libkavlo.a and find_package(kavlo): ok"
exit "$failed"
