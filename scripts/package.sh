#!/usr/bin/env bash
# Makes the Debian package in a build of its own, compiled with the hardening
# flags of Debian's dpkg-buildflags (fortify, stack protector, relro, bindnow,
# PIE), its binary stripped. Prints the package's path.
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

flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DKAVLO_MAINTAINER="$maintainer" >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
rm -f "$build"/kavlo_*.deb
if ! (cd "$build" && cpack -G DEB >cpack.log 2>&1); then
  cat "$build/cpack.log" >&2
  exit 1
fi
ls "$build"/kavlo_*.deb
