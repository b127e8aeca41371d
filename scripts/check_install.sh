#!/usr/bin/env bash
# Checks what users install, leaving the machine's installed packages alone:
# `cmake --install --strip` into a temporary prefix, with the README's part
# for users and the pictures it shows; the manual pages rendered
# without warnings; a build configured with neither objdump nor dpkg-query on
# PATH; and the Debian packages made by scripts/package.sh, kavlo, libkavlo0
# and libkavlo-dev, and kavlo-pixbuf-loader, which lintian must pass with no
# error or warning. kavlo's
# is unpacked with dpkg-deb and its binary run there, its libraries and its
# Depends met by what is installed, its Recommends bash-completion, its
# README the part for users; libkavlo0 and libkavlo-dev are unpacked
# together and examples/pic2ppm.c is built against them, through pkg-config
# and through find_package(kavlo), and run; kavlo-pixbuf-loader's loader is
# unpacked and loaded by gdk-pixbuf-query-loaders; python3-kavlo is
# unpacked there too and imported, with the unpacked libkavlo.so.0.
# Usage: check_install.sh BUILD_DIR
set -eu
cd "$(dirname "$0")/.."
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }
# installed_readme DIR: DIR/README.md is the README's part for users: its
# sections for users are there, the developers' links are not, and every
# relative link in it (a picture, mostly) names a file installed beside it.
installed_readme() {
  local dir=$1 readme=$1/README.md heading target
  [ -f "$readme" ] || fail "no README.md in $dir"
  for heading in '## Install' '## The seven commands' '## Use' '### Exit status'; do
    grep -qxF "$heading" "$readme" || fail "$readme has no section '$heading'"
  done
  ! grep -qxF '## For developers' "$readme" || fail "$readme holds the part for developers"
  while IFS= read -r target; do
    case $target in *://* | '#'* | mailto:*) continue ;; esac
    [ -f "$dir/${target%%#*}" ] || fail "$readme links to $target, which is not installed beside it"
  done < <(grep -oE '\]\([^) ]+' "$readme" | sed 's/^](//')
}

cmake --install "$build" --strip --prefix "$work/prefix" >/dev/null
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
for file in bin/kavlo share/man/man1/kavlo.1.gz share/bash-completion/completions/kavlo \
    share/doc/kavlo/copyright share/doc/kavlo/README.md \
    "$libdir"/libkavlo.so.0 "$libdir"/libkavlo.so "$libdir"/libkavlo.a "$libdir"/pkgconfig/kavlo.pc \
    "$libdir"/cmake/kavlo/kavloConfig.cmake "$libdir"/cmake/kavlo/kavloConfigVersion.cmake \
    include/kavlo.h share/man/man3/kavlo.3.gz; do
  [ -f "$work/prefix/$file" ] || fail "cmake --install did not install $file"
done
"$work/prefix/bin/kavlo" -V
installed_readme "$work/prefix/share/doc/kavlo"
# The desktop's files, the loader in gdk-pixbuf's module folder under the prefix.
moduledir=$(pkg-config --variable=gdk_pixbuf_moduledir gdk-pixbuf-2.0)
moduledir=${moduledir#"$(pkg-config --variable=prefix gdk-pixbuf-2.0)"/}
for file in "$moduledir"/libpixbufloader-kavlo.so share/mime/packages/kavlo-picture.xml \
    share/thumbnailers/kavlo.thumbnailer share/doc/kavlo-pixbuf-loader/copyright; do
  [ -f "$work/prefix/$file" ] || fail "cmake --install did not install $file"
done

for page in doc/kavlo.1 doc/kavlo.3; do
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page renders with warnings:"$'\n'"$warnings"
done

# A build that makes no package needs neither objdump nor dpkg-query: hide
# them from PATH, configure and build, and write a TIFF, which loads libtiff
# by the soname the configure read.
mkdir "$work/bin"
IFS=: read -ra path <<< "$PATH"
for dir in "${path[@]}"; do
  for tool in "$dir"/*; do
    name=${tool##*/}
    case $name in *objdump | dpkg-query) continue ;; esac
    [ -x "$tool" ] && [ ! -e "$work/bin/$name" ] && ln -s "$tool" "$work/bin/$name"
  done
done
! PATH=$work/bin command -v objdump dpkg-query >/dev/null || fail "objdump or dpkg-query still on PATH"
PATH=$work/bin cmake -S . -B "$work/plain" -DBUILD_TESTING=OFF >/dev/null ||
  fail "configuring without objdump and dpkg-query failed"
PATH=$work/bin cmake --build "$work/plain" -j "$(nproc)" --target kavlo >/dev/null
"$work/plain/kavlo" -t examples/testcard.pic "$work/plain.tif" 2>/dev/null
tiffinfo "$work/plain.tif" >/dev/null 2>&1 || fail "the build without objdump wrote no TIFF"

# The builds the README's commands make, a plain configure as the sample's
# and the tests' release build, carry the stack protector and glibc's
# checked calls, as the package does.
for binary in "$work/plain/kavlo" "$build/kavlo"; do
  symbols=$(readelf -W --dyn-syms "$binary")
  grep -q ' __stack_chk_fail' <<< "$symbols" || fail "$binary is built without the stack protector"
  grep -qE ' __[a-z]+_chk(@|$| )' <<< "$symbols" || fail "$binary is built without _FORTIFY_SOURCE"
done

# kavlo's package on the first line, then libkavlo0's, libkavlo-dev's and
# kavlo-pixbuf-loader's and python3-kavlo's.
packages=$(bash scripts/package.sh)
mapfile -t debs <<< "$packages"
deb=${debs[0]} library_deb=${debs[1]:-} development_deb=${debs[2]:-} loader_deb=${debs[3]:-}
python_deb=${debs[4]:-}
for package in "$deb" "$library_deb" "$development_deb" "$loader_deb" "$python_deb"; do
  [ -f "$package" ] || fail "scripts/package.sh names no package '$package':"$'\n'"$packages"
done
# Each package holds its files (a link as much as a file), and kavlo's none
# of the library's.
holds() {
  local package=$1 contents file
  shift
  contents=$(dpkg-deb -c "$package")
  for file in "$@"; do
    grep -qE " \./$file( -> .*)?\$" <<< "$contents" || fail "$package holds no $file"
  done
}
[ "$(dpkg-deb -f "$deb" Recommends)" = bash-completion ] || fail "$deb does not recommend bash-completion"
holds "$deb" usr/bin/kavlo usr/share/man/man1/kavlo.1.gz usr/share/bash-completion/completions/kavlo \
  usr/share/doc/kavlo/copyright usr/share/doc/kavlo/changelog.gz usr/share/doc/kavlo/README.md \
  usr/share/kavlo/kavlo.html
! grep -qE 'libkavlo|kavlo\.h( |$)|kavlo\.3' <<< "$(dpkg-deb -c "$deb")" || fail "$deb holds files of the library"
multiarch=usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)
holds "$library_deb" "$multiarch"/libkavlo.so.0 "$multiarch"/libkavlo.so."$(dpkg-deb -f "$library_deb" Version)" \
  usr/share/doc/libkavlo0/copyright usr/share/doc/libkavlo0/changelog.gz
holds "$development_deb" usr/include/kavlo.h "$multiarch"/libkavlo.so "$multiarch"/libkavlo.a \
  "$multiarch"/pkgconfig/kavlo.pc "$multiarch"/cmake/kavlo/kavloConfig.cmake \
  "$multiarch"/cmake/kavlo/kavloConfigVersion.cmake usr/share/man/man3/kavlo.3.gz \
  usr/share/doc/libkavlo-dev/examples/pic2ppm.c \
  usr/share/doc/libkavlo-dev/copyright usr/share/doc/libkavlo-dev/changelog.gz
! grep -qE ' \./[^ ]*/libkavlo\.so\.0' <<< "$(dpkg-deb -c "$development_deb")" ||
  fail "$development_deb holds the shared library"
python_modules=usr/lib/python3/dist-packages/kavlo
holds "$python_deb" "$python_modules"/__init__.py "$python_modules"/_library.py "$python_modules"/pillow.py \
  usr/share/doc/python3-kavlo/copyright usr/share/doc/python3-kavlo/changelog.gz
! grep -qE '__pycache__|\.pyc$' <<< "$(dpkg-deb -c "$python_deb")" ||
  fail "$python_deb holds byte-compiled files, which py3compile makes when it is installed"

# No error or warning, and no hardening flag missing; the other tags are
# shown, and doc/packaging.md lists them with their reasons.
tags=$(lintian -I -E --pedantic "$deb" "$library_deb" "$development_deb" "$loader_deb" "$python_deb" 2>&1 |
       grep -v '^running with root privileges' || true)
[ -z "$tags" ] || echo "$tags"
! grep -qE '^[EW]: |hardening-' <<< "$tags" || fail "lintian finds fault with the packages"

# libkavlo0: Multi-Arch, a shlibs line, and a symbols file that holds every
# function of kavlo.h and no other (besides the version node); libkavlo-dev
# asks for the same version of it.
library_version=$(dpkg-deb -f "$library_deb" Version)
[ "$(dpkg-deb -f "$library_deb" Multi-Arch)" = same ] || fail "$library_deb is not Multi-Arch: same"
[ "$(dpkg-deb -f "$development_deb" Depends)" = "libkavlo0 (= $library_version)" ] ||
  fail "$development_deb does not depend on libkavlo0 (= $library_version)"
# python3-kavlo: pure Python, for the library of its own version.
[ "$(dpkg-deb -f "$python_deb" Architecture)" = all ] || fail "$python_deb is not Architecture: all"
[ "$(dpkg-deb -f "$python_deb" Depends)" = "libkavlo0 (= $library_version), python3" ] ||
  fail "$python_deb does not depend on libkavlo0 (= $library_version) and python3"
[ "$(dpkg-deb -f "$python_deb" Suggests)" = "python3-numpy, python3-pil" ] ||
  fail "$python_deb does not suggest python3-numpy and python3-pil"
shlibs=$(dpkg-deb --ctrl-tarfile "$library_deb" | tar -xO ./shlibs)
[ "$shlibs" = "libkavlo 0 libkavlo0 (>= $library_version)" ] ||
  fail "$library_deb has no shlibs line for libkavlo.so.0"
exported=$(dpkg-deb --ctrl-tarfile "$library_deb" | tar -xO ./symbols |
           sed -n 's/^ \(kavlo_[a-z_]*\)@KAVLO_0 .*/\1/p' | sort)
declared=$(sed -n 's/^KAVLO_API [^(]*[ *]\(kavlo_[a-z_]*\)(.*/\1/p' include/kavlo.h | sort)
[ -n "$declared" ] && [ "$exported" = "$declared" ] ||
  fail "libkavlo0's symbols are not kavlo.h's functions:"$'\n'"$(diff <(echo "$declared") <(echo "$exported"))"

# kavlo loads libpng, libdeflate, zlib, libtiff, giflib and nettle,
# libkavlo0 all but giflib and nettle, which dpkg-shlibdeps cannot see: the
# packages must depend on them.
depends_on() {
  local package=$1 depends library
  shift
  depends=$(dpkg-deb -f "$package" Depends)
  for library in "$@"; do
    case ", $depends," in
      *", $library"[\ ,]*) ;;
      *) fail "$package does not depend on $library ($depends)" ;;
    esac
  done
}
depends_on "$deb" libpng16-16 libdeflate0 zlib1g libtiff6 libgif7 libnettle8
depends_on "$library_deb" libpng16-16 libdeflate0 zlib1g libtiff6
# Each clause of Depends is met by an installed package: one of its
# alternatives, at a version its relation allows.
met_by_installed() {
  local package=$1 clauses clause choices choice met name relation version status installed
  local choice_form='^ *([^ (]+) *(\(([<>=]+) *([^)]+)\))? *$'   # name (relation version)
  IFS=, read -ra clauses <<< "$(dpkg-deb -f "$package" Depends)"
  for clause in "${clauses[@]}"; do
    met=
    IFS='|' read -ra choices <<< "$clause"
    for choice in "${choices[@]}"; do
      [[ $choice =~ $choice_form ]] || fail "cannot read Depends of $package: '$choice'"
      name=${BASH_REMATCH[1]} relation=${BASH_REMATCH[3]} version=${BASH_REMATCH[4]}
      status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null) || continue
      [[ $status == ii* ]] || continue
      installed=$(dpkg-query -W -f='${Version}' "$name")
      if [ -z "$relation" ] || dpkg --compare-versions "$installed" "$relation" "$version"; then
        met=$choice
      fi
    done
    [ -n "$met" ] || fail "nothing installed meets '$clause' of $package's Depends"
  done
}
met_by_installed "$deb"
met_by_installed "$library_deb"

# The unpacked binary runs here: its libraries resolve, and it writes a TIFF
# and a PNG.
dpkg-deb -x "$deb" "$work/root"
installed_readme "$work/root/usr/share/doc/kavlo"
missing=$(ldd "$work/root/usr/bin/kavlo" | grep 'not found' || true)
[ -z "$missing" ] || fail "the package's binary lacks libraries:"$'\n'"$missing"
"$work/root/usr/bin/kavlo" -V
"$work/root/usr/bin/kavlo" -t examples/testcard.pic "$work/package.tif" 2>/dev/null
"$work/root/usr/bin/kavlo" -p examples/testcard.pic "$work/package.png" 2>/dev/null
tiffinfo "$work/package.tif" >/dev/null 2>&1 || fail "the package's binary wrote no TIFF"
pngcheck -q "$work/package.png" >/dev/null || fail "the package's binary wrote no PNG"

# libkavlo0 and libkavlo-dev unpacked into one tree, as if installed there:
# pkg-config reads the tree's kavlo.pc with the tree as its sysroot, and
# CMake finds the tree's package under its usr. pic2ppm.c built three ways
# (shared, static, CMake) converts the test card as the package's kavlo
# does, the shared ones running with the tree's libkavlo.so.0.
tree=$work/library
dpkg-deb -x "$library_deb" "$tree"
dpkg-deb -x "$development_deb" "$tree"
tree_pc() {
  PKG_CONFIG_SYSROOT_DIR=$tree PKG_CONFIG_LIBDIR=$tree/$multiarch/pkgconfig pkg-config "$@" kavlo
}
cflags=(-std=c99 -Wall -Wextra -pedantic -Werror)
# Word splitting of pkg-config's output is meant: it is a list of flags.
# shellcheck disable=SC2046
cc "${cflags[@]}" -o "$work/pic2ppm-shared" examples/pic2ppm.c $(tree_pc --cflags --libs) ||
  fail "pic2ppm.c does not build against the unpacked libkavlo-dev"
static_libs=$(tree_pc --static --libs)
# shellcheck disable=SC2046,SC2086
cc "${cflags[@]}" -o "$work/pic2ppm-static" examples/pic2ppm.c $(tree_pc --cflags) \
  ${static_libs/-lkavlo/-Wl,-Bstatic -lkavlo -Wl,-Bdynamic} ||
  fail "pic2ppm.c does not link with the unpacked libkavlo.a"
mkdir "$work/consumer"
cat > "$work/consumer/CMakeLists.txt" <<CONSUMER
cmake_minimum_required(VERSION 3.22)
project(consumer C)
find_package(kavlo 0.7 REQUIRED)
add_executable(pic2ppm "$PWD/examples/pic2ppm.c")
target_link_libraries(pic2ppm PRIVATE kavlo::kavlo)
CONSUMER
{ cmake -S "$work/consumer" -B "$work/consumer/build" -DCMAKE_PREFIX_PATH="$tree/usr" &&
  cmake --build "$work/consumer/build"; } > "$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log" >&2; fail "find_package(kavlo) in the unpacked libkavlo-dev failed"; }
"$work/root/usr/bin/kavlo" --quiet -p examples/testcard.pic "$work/testcard.png"
pngtopnm "$work/testcard.png" | ppmtoppm > "$work/testcard.ppm"
for program in pic2ppm-shared pic2ppm-static consumer/build/pic2ppm; do
  LD_LIBRARY_PATH=$tree/$multiarch "$work/$program" examples/testcard.pic "$work/out.ppm" ||
    fail "$program built against the packages failed"
  cmp -s "$work/testcard.ppm" "$work/out.ppm" || fail "$program built against the packages wrote another PPM"
done
LD_LIBRARY_PATH=$tree/$multiarch ldd "$work/pic2ppm-shared" | grep -qF "=> $tree/$multiarch/libkavlo.so.0 " ||
  fail "pic2ppm does not run with the unpacked libkavlo.so.0"
# kavlo-pixbuf-loader: its files, Depends on libkavlo0 and gdk-pixbuf,
# no maintainer script (the triggers do their work), and its loader,
# unpacked beside libkavlo0's library, loaded by gdk-pixbuf-query-loaders,
# which names its MIME type.
holds "$loader_deb" "usr/$moduledir"/libpixbufloader-kavlo.so \
  usr/share/mime/packages/kavlo-picture.xml usr/share/thumbnailers/kavlo.thumbnailer \
  usr/share/doc/kavlo-pixbuf-loader/copyright usr/share/doc/kavlo-pixbuf-loader/changelog.gz
depends_on "$loader_deb" libkavlo0 libgdk-pixbuf-2.0-0
scripts=$(dpkg-deb --ctrl-tarfile "$loader_deb" | tar -t | grep -vE '^\./(control|md5sums)?$' || true)
[ -z "$scripts" ] || fail "$loader_deb has control files besides control and md5sums: $scripts"
dpkg-deb -x "$loader_deb" "$tree"
cache=$(LD_LIBRARY_PATH=$tree/$multiarch "$(pkg-config --variable=gdk_pixbuf_query_loaders gdk-pixbuf-2.0)" \
        "$tree/usr/$moduledir"/libpixbufloader-kavlo.so 2>&1) ||
  fail "gdk-pixbuf-query-loaders cannot load the packaged loader:"$'\n'"$cache"
grep -q '"image/x-kavlo-picture"' <<< "$cache" || fail "the packaged loader names no MIME type:"$'\n'"$cache"

# python3-kavlo unpacked into the same tree: imported from there, it loads
# the tree's libkavlo.so.0 by its soname and converts the test card, and
# Pillow opens it, as the package's kavlo does.
dpkg-deb -x "$python_deb" "$tree"
PYTHONPATH=$tree/usr/lib/python3/dist-packages LD_LIBRARY_PATH=$tree/$multiarch PYTHONDONTWRITEBYTECODE=1 \
  /usr/bin/python3 - "$tree" examples/testcard.pic "$work/python.png" "$work/testcard.png" <<'PY' ||
import os, sys
tree, picture, out, expected = sys.argv[1:]
import kavlo.pillow
from PIL import Image
assert kavlo.__file__ == os.path.join(tree, "usr/lib/python3/dist-packages/kavlo/__init__.py"), kavlo.__file__
with open("/proc/self/maps") as maps:
    loaded = {line.split()[-1] for line in maps if "libkavlo" in line}
assert loaded == {os.path.realpath(os.environ["LD_LIBRARY_PATH"] + "/libkavlo.so.0")}, loaded
kavlo.open(picture).save(out)
assert list(Image.open(picture).getdata()) == list(Image.open(expected).getdata())
PY
  fail "python3-kavlo does not work from the unpacked packages"
cmp -s "$work/testcard.png" "$work/python.png" || fail "python3-kavlo wrote another PNG than the package's kavlo"
echo "install, manual pages, build without packaging tools and Debian packages: ok"
