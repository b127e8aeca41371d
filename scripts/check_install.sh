#!/usr/bin/env bash
# Checks what users install: `cmake --install` into a temporary prefix, the
# manual page rendered without warnings, and the Debian package built,
# installed with dpkg, run and removed again. Needs root for dpkg.
# Usage: check_install.sh BUILD_DIR
set -eu
cd "$(dirname "$0")/.."
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
test -x "$work/prefix/bin/kavlo"
test -f "$work/prefix/share/man/man1/kavlo.1"
"$work/prefix/bin/kavlo" -V

warnings=$(MANWIDTH=80 man --warnings -l doc/kavlo.1 2>&1 >/dev/null)
if [ -n "$warnings" ]; then
  echo "check_install: the manual page renders with warnings:" >&2
  echo "$warnings" >&2
  exit 1
fi

(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null)
deb=$(ls "$work"/package/kavlo_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for library in libpng16-16 libtiff6; do
  case ", $depends," in
    *", $library"[\ ,]*) ;;
    *) echo "check_install: $deb does not depend on $library ($depends)" >&2; exit 1 ;;
  esac
done
dpkg-deb -c "$deb" | grep -q '/usr/share/man/man1/kavlo\.1'
dpkg -i "$deb" >/dev/null
/usr/bin/kavlo -V
dpkg -r kavlo >/dev/null
if [ -e /usr/bin/kavlo ] || dpkg-query -W -f='${Status}' kavlo 2>/dev/null | grep -q 'ok installed'; then
  echo "check_install: kavlo is still installed after dpkg -r" >&2
  exit 1
fi
echo "install, manual page and Debian package: ok"
