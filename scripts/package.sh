#!/usr/bin/env bash
# Makes the Debian packages in a build of its own, compiled with the hardening
# flags of Debian's dpkg-buildflags (fortify, stack protector, relro, bindnow,
# PIE), their binaries stripped: kavlo, the program, made by CPack; libkavlo0,
# the shared library, and libkavlo-dev, what building with it needs, made by
# dpkg's own tools; kavlo-pixbuf-loader, the desktop's gdk-pixbuf loader,
# MIME type and thumbnailer entry, and python3-kavlo, the Python package,
# made by dpkg's tools too. Prints kavlo's package's path on the first line,
# then libkavlo0's, libkavlo-dev's, kavlo-pixbuf-loader's and
# python3-kavlo's.
# The package's maintainer is KAVLO_MAINTAINER ("Name <address>"), else
# DEBFULLNAME and DEBEMAIL as Debian's own tools take them, else the author of
# the commit being built.
# Usage: package.sh [BUILD_DIR]   (default build/package)
set -eu
cd "$(dirname "$0")/.."
build=${1:-build/package}

maintainer=${KAVLO_MAINTAINER:-}
if [ -z "$maintainer" ] && [ -n "${DEBFULLNAME:-}" ] && [ -n "${DEBEMAIL:-}" ]; then
  maintainer="$DEBFULLNAME <$DEBEMAIL>"
fi
if [ -z "$maintainer" ]; then
  maintainer=$(git log -1 --format='%an <%ae>' 2>/dev/null) || maintainer=
fi
if [ -z "$maintainer" ]; then
  echo "package: no maintainer: set DEBFULLNAME and DEBEMAIL, or KAVLO_MAINTAINER" >&2
  exit 1
fi

# The browser page, which kavlo's package carries as /usr/share/kavlo/kavlo.html.
bash scripts/web.sh "$build/web" >/dev/null

flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
# The prefix /usr puts the library into Debian's multiarch folder
# (lib/x86_64-linux-gnu), as GNUInstallDirs chooses for it.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DCMAKE_INSTALL_PREFIX=/usr -DKAVLO_PIXBUF_LOADER=ON \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" -DCMAKE_MODULE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DKAVLO_MAINTAINER="$maintainer" -DKAVLO_WEB_PAGE="$(cd "$build/web" && pwd)/kavlo.html" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
rm -f "$build"/kavlo_*.deb "$build"/libkavlo*.deb "$build"/kavlo-pixbuf-loader_*.deb "$build"/python3-kavlo_*.deb
if ! (cd "$build" && cpack -G DEB >cpack.log 2>&1); then
  cat "$build/cpack.log" >&2
  exit 1
fi
ls "$build"/kavlo_*.deb

# libkavlo0 and libkavlo-dev, made with dpkg's own tools (CPack cannot give
# a package Multi-Arch) in $build/libkavlo, which the build laid out as they
# expect: debian/control (from cmake/libkavlo.control.in), debian/changelog,
# and debian/loaded.substvars, the dependencies on the libraries it loads that
# cpack found. Each package is one install component, stripped, in
# debian/PACKAGE; dpkg-gencontrol writes its control file from its files
# and substitution variables, and dpkg-deb builds it.
umask 022
cd "$build/libkavlo"
[ -f debian/control ] && [ -f debian/loaded.substvars ] || {
  echo "package: $build/libkavlo/debian lacks the control file or loaded.substvars" >&2
  exit 1
}
version=$(dpkg-parsechangelog -S Version)
rm -f debian/files
for package in libkavlo0 libkavlo-dev; do
  case $package in
    libkavlo0) component=library ;;
    libkavlo-dev) component=development ;;
  esac
  root=debian/$package
  rm -rf "$root" "debian/$package.substvars"
  DESTDIR=$PWD/$root cmake --install .. --component "$component" --strip >/dev/null
  mkdir -p "$root/DEBIAN"
  touch "debian/$package.substvars"
  if [ "$package" = libkavlo0 ]; then
    # What a shared library's package declares, as debhelper writes it: the
    # libraries it needs (dpkg-shlibdeps, and those it loads), its symbols
    # file (from the library's line, naming the package to build against,
    # dpkg-gensymbols adds every symbol it exports, each first in this
    # version), a shlibs line for the tools that read no symbols file, and
    # ldconfig's trigger.
    library=$(echo "$root"/usr/lib/*/libkavlo.so.*.*.*)
    soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]$/\1/p')
    dpkg-shlibdeps -T"debian/$package.substvars" "$library"
    cat debian/loaded.substvars >> "debian/$package.substvars"
    printf '%s %s #MINVER#\n* Build-Depends-Package: libkavlo-dev\n' "$soname" "$package" \
      > "debian/$package.symbols"
    dpkg-gensymbols -q -p"$package" -P"$root"
    echo "${soname%.so.*} ${soname##*.so.} $package (>= $version)" > "$root/DEBIAN/shlibs"
    echo "activate-noawait ldconfig" > "$root/DEBIAN/triggers"
  fi
  dpkg-gencontrol -p"$package" -P"$root" -T"debian/$package.substvars" -fdebian/files
  (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\n' | LC_ALL=C sort |
    xargs -d '\n' md5sum) > "$root/DEBIAN/md5sums"
  dpkg-deb --root-owner-group --build "$root" .. >/dev/null
done
cd - >/dev/null
ls "$build"/libkavlo0_*.deb
ls "$build"/libkavlo-dev_*.deb

# kavlo-pixbuf-loader, the component pixbuf-loader, in $build/pixbuf-loader
# laid out as for the library's: its Depends from the module's links
# (dpkg-shlibdeps), libkavlo0's among them, found in the libkavlo0 just
# made through its shlibs line. No maintainer script: Debian's triggers on
# gdk-pixbuf's module folder and share/mime/packages refresh the loader
# cache and the MIME database.
cd "$build/pixbuf-loader"
[ -f debian/control ] || { echo "package: $build/pixbuf-loader/debian lacks the control file" >&2; exit 1; }
package=kavlo-pixbuf-loader
root=debian/$package
rm -rf "$root" debian/files "debian/$package.substvars"
DESTDIR=$PWD/$root cmake --install .. --component pixbuf-loader --strip >/dev/null
mkdir -p "$root/DEBIAN"
library_root=../libkavlo/debian/libkavlo0
library_dir=$(dirname "$(echo "$library_root"/usr/lib/*/libkavlo.so.0)")
cp "$library_root/DEBIAN/shlibs" debian/shlibs.local
dpkg-shlibdeps -T"debian/$package.substvars" -l"$library_dir" "$root"/usr/lib/*/gdk-pixbuf-2.0/*/loaders/*.so
dpkg-gencontrol -p"$package" -P"$root" -T"debian/$package.substvars" -fdebian/files
(cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\n' | LC_ALL=C sort |
  xargs -d '\n' md5sum) > "$root/DEBIAN/md5sums"
dpkg-deb --root-owner-group --build "$root" .. >/dev/null
cd - >/dev/null
ls "$build"/kavlo-pixbuf-loader_*.deb

# python3-kavlo, the Python package (python/kavlo), made with dpkg's tools
# as the library's are: Architecture all, its modules in
# /usr/lib/python3/dist-packages, byte-compiled by py3compile when installed
# and cleaned by py3clean when removed (python/debian/postinst and prerm), as
# Debian's Python packages are; the same copyright and changelog.
python_build=$build/python3-kavlo
root=debian/python3-kavlo
rm -rf "$python_build"
mkdir -p "$python_build/$root/DEBIAN" "$python_build/$root/usr/lib/python3/dist-packages/kavlo" \
  "$python_build/$root/usr/share/doc/python3-kavlo"
control=$(<python/debian/control.in)
printf '%s\n' "${control//@KAVLO_MAINTAINER@/$maintainer}" > "$python_build/debian/control"
cp "$build/libkavlo/debian/changelog" "$python_build/debian/changelog"
install -m 644 python/kavlo/*.py "$python_build/$root/usr/lib/python3/dist-packages/kavlo/"
install -m 644 "$build/copyright" "$build/changelog.gz" "$python_build/$root/usr/share/doc/python3-kavlo/"
install -m 755 python/debian/postinst python/debian/prerm "$python_build/$root/DEBIAN/"
(
  cd "$python_build"
  dpkg-gencontrol -ppython3-kavlo -P"$root" -fdebian/files
  (cd "$root" && find . -path ./DEBIAN -prune -o -type f -printf '%P\n' | LC_ALL=C sort |
    xargs -d '\n' md5sum) > "$root/DEBIAN/md5sums"
  dpkg-deb --root-owner-group --build "$root" .. >/dev/null
)
ls "$build"/python3-kavlo_*.deb
