#!/usr/bin/env bash
# `pip install ./python` as a user runs it, with no package index: into a
# fresh venv of /usr/bin/python3 (with the system's packages, for Pillow and
# numpy), from a copy of the folder, so nothing is written into the sources.
# The installed package must be the venv's, its version its metadata's, and
# it must convert the test card as the program does; pip uninstall removes
# it again.
# Usage: pip_test.sh SOURCE_DIR LIBRARY PROGRAM
set -eu
source_dir=$1 library=$2 program=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "pip_test: $*" >&2; exit 1; }

cp -r "$source_dir/python" "$work/python"
rm -rf "$work/python/kavlo/__pycache__"
/usr/bin/python3 -m venv --system-site-packages "$work/venv" || fail "python3 -m venv failed"
export PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_CACHE_DIR=1
(cd "$work" && venv/bin/python -m pip install --quiet ./python) || fail "pip install ./python failed"

"$program" --quiet -p "$source_dir/examples/testcard.pic" "$work/expected.png"
(cd "$work" && KAVLO_LIBRARY=$library venv/bin/python - "$source_dir/examples/testcard.pic" "$work/out.png") <<'PY' ||
import importlib.metadata, os, sys, sysconfig
import kavlo, kavlo.pillow
site = sysconfig.get_paths()["purelib"]
assert os.path.dirname(kavlo.__file__) == os.path.join(site, "kavlo"), kavlo.__file__
assert importlib.metadata.version("kavlo") == kavlo.__version__, importlib.metadata.version("kavlo")
kavlo.open(sys.argv[1]).save(sys.argv[2])
PY
  fail "the installed package does not work"
cmp -s "$work/expected.png" "$work/out.png" || fail "the installed package wrote another PNG than the program"

(cd "$work" && venv/bin/python -m pip uninstall --yes --quiet kavlo) || fail "pip uninstall kavlo failed"
! (cd "$work" && venv/bin/python -c "import kavlo" 2>/dev/null) || fail "kavlo is still importable after pip uninstall"
echo "pip install ./python with no index: ok"
