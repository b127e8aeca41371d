#!/usr/bin/env bash
# Checks what users install, leaving the machine's installed packages alone:
# `cmake --install --strip` into a temporary prefix; the manual page rendered
# without warnings; a build configured with neither objdump nor dpkg-query on
# PATH; and the Debian package made by scripts/package.sh, which lintian must
# pass with no error or warning, and which is unpacked with dpkg-deb and its
# binary run there, its libraries and its Depends met by what is installed.
# Usage: check_install.sh BUILD_DIR
set -eu
cd "$(dirname "$0")/.."
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build" --strip --prefix "$work/prefix" >/dev/null
for file in bin/kavlo share/man/man1/kavlo.1.gz share/bash-completion/completions/kavlo \
    share/doc/kavlo/copyright share/doc/kavlo/README.md; do
  [ -f "$work/prefix/$file" ] || fail "cmake --install did not install $file"
done
"$work/prefix/bin/kavlo" -V

warnings=$(MANWIDTH=80 man --warnings -l doc/kavlo.1 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "the manual page renders with warnings:"$'\n'"$warnings"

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

deb=$(bash scripts/package.sh)
contents=$(dpkg-deb -c "$deb")
for file in usr/bin/kavlo usr/share/man/man1/kavlo.1.gz usr/share/bash-completion/completions/kavlo \
    usr/share/doc/kavlo/copyright usr/share/doc/kavlo/changelog.gz usr/share/doc/kavlo/README.md; do
  grep -q " \./$file\$" <<< "$contents" || fail "$deb holds no $file"
done

# No error or warning, and no hardening flag missing; the other tags are
# shown, and the README lists them with their reasons.
tags=$(lintian -I -E --pedantic "$deb" 2>&1 | grep -v '^running with root privileges' || true)
[ -z "$tags" ] || echo "$tags"
! grep -qE '^[EW]: |hardening-' <<< "$tags" || fail "lintian finds fault with $deb"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libpng16-16 libtiff6 libgif7; do
  case ", $depends," in
    *", $library"[\ ,]*) ;;
    *) fail "$deb does not depend on $library ($depends)" ;;
  esac
done
# Each clause of Depends is met by an installed package: one of its
# alternatives, at a version its relation allows.
IFS=, read -ra clauses <<< "$depends"
choice_form='^ *([^ (]+) *(\(([<>=]+) *([^)]+)\))? *$'   # name (relation version)
for clause in "${clauses[@]}"; do
  met=
  IFS='|' read -ra choices <<< "$clause"
  for choice in "${choices[@]}"; do
    [[ $choice =~ $choice_form ]] || fail "cannot read Depends: '$choice'"
    name=${BASH_REMATCH[1]} relation=${BASH_REMATCH[3]} version=${BASH_REMATCH[4]}
    status=$(dpkg-query -W -f='${db:Status-Abbrev}' "$name" 2>/dev/null) || continue
    [[ $status == ii* ]] || continue
    installed=$(dpkg-query -W -f='${Version}' "$name")
    if [ -z "$relation" ] || dpkg --compare-versions "$installed" "$relation" "$version"; then
      met=$choice
    fi
  done
  [ -n "$met" ] || fail "nothing installed meets '$clause' of Depends"
done

# The unpacked binary runs here: its libraries resolve, and it writes a TIFF
# and a PNG.
dpkg-deb -x "$deb" "$work/root"
missing=$(ldd "$work/root/usr/bin/kavlo" | grep 'not found' || true)
[ -z "$missing" ] || fail "the package's binary lacks libraries:"$'\n'"$missing"
"$work/root/usr/bin/kavlo" -V
"$work/root/usr/bin/kavlo" -t examples/testcard.pic "$work/package.tif" 2>/dev/null
"$work/root/usr/bin/kavlo" -p examples/testcard.pic "$work/package.png" 2>/dev/null
tiffinfo "$work/package.tif" >/dev/null 2>&1 || fail "the package's binary wrote no TIFF"
pngcheck -q "$work/package.png" >/dev/null || fail "the package's binary wrote no PNG"
echo "install, manual page, build without packaging tools and Debian package: ok"
