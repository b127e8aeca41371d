"""The thumbnailer entry as a file manager runs it: its Exec line, %s %i
%o substituted, from the install in a temporary prefix, and the PNG it
writes decoded; then the same line under bubblewrap as GNOME runs
thumbnailers (no network, only system paths, the install over /usr/local,
the input under another name, the output folder the one place to write).
Usage: thumbnailer_test.py BUILD_DIR"""
import configparser
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_prefix import PALETTES, Prefix, png_pixels, stripes  # noqa: E402

build = sys.argv[1]
prefix = Prefix(build)
work = tempfile.mkdtemp(prefix="kavlo-thumbnailer-")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what, file=sys.stderr)


entry = configparser.ConfigParser(interpolation=None)
entry.read(os.path.join(prefix.share, "thumbnailers", "kavlo.thumbnailer"))
section = entry["Thumbnailer Entry"]
check(section.get("TryExec") == "kavlo", "TryExec is kavlo")
check(section.get("MimeType") == "image/x-kavlo-picture;", "MimeType is the picture's")
exec_line = section.get("Exec")
check(shlex.split(exec_line)[-3:] == ["%s", "%i", "%o"], "Exec ends with %s %i %o: " + exec_line)


def command(size, source, output):
    """The Exec line with its fields replaced, one word each, as GNOME does."""
    fields = {"%s": str(size), "%i": source, "%o": output}
    return [fields.get(word, word) for word in shlex.split(exec_line)]


# 8 colours in four stripes, 256 x 100: at 128 each stripe is 32 pixels wide.
values = [1, 4, 2, 6]
source = os.path.join(work, "stripes.pic")
with open(source, "wb") as f:
    f.write(stripes(8, 256, 100, values))


def check_thumbnail(path, what):
    if not os.path.exists(path):
        check(False, what + ": no thumbnail written")
        return
    (width, height), pixels = png_pixels(path)
    check((width, height) == (128, 50), "%s: the size is %dx%d, not 128x50" % (what, width, height))
    expected = b"".join(PALETTES[8][values[x * 4 // 128]].to_bytes(3, "big") for x in range(128)) * 50
    check(pixels == expected, what + ": the stripes' colours")


# Run as the desktop runs it, with only the prefix's bin and the system's on PATH.
output = os.path.join(work, "out.png")
run = subprocess.run(command(128, source, output), env=prefix.env, capture_output=True, text=True)
check(run.returncode == 0, "the Exec line exits %d: %s" % (run.returncode, run.stderr))
check_thumbnail(output, "Exec")

# Under bubblewrap, as gnome-desktop's thumbnail script runs it.
sandbox_out = os.path.join(work, "sandbox")
os.mkdir(sandbox_out)
inside_input = "/tmp/gnome-desktop-file-to-thumbnail.pic"
inside_output = "/tmp/gnome-desktop-thumbnailer-output/out.png"
# bwrap's --dev /dev, as GNOME gives it, binds the host's null, zero, full,
# random, urandom and tty; a machine that lacks one of them (a container's
# /dev may) gets those it has, one by one.
devices = ["--dev", "/dev"]
if not all(os.path.exists("/dev/" + d) for d in ("null", "zero", "full", "random", "urandom", "tty")):
    print("note: this machine's /dev lacks a device bwrap's --dev binds; the sandbox binds those there are")
    devices = ["--tmpfs", "/dev"]
    for d in ("null", "zero", "full", "random", "urandom"):
        devices += ["--dev-bind-try", "/dev/" + d, "/dev/" + d]
bwrap = ["bwrap", "--ro-bind", "/usr", "/usr", "--ro-bind", "/etc/ld.so.cache", "/etc/ld.so.cache",
         "--ro-bind", prefix.root, "/usr/local",
         "--proc", "/proc"] + devices + ["--tmpfs", "/tmp",
         "--symlink", "usr/lib", "/lib", "--symlink", "usr/lib64", "/lib64", "--symlink", "usr/bin", "/bin",
         "--symlink", "usr/sbin", "/sbin",
         "--ro-bind", source, inside_input,
         "--bind", sandbox_out, os.path.dirname(inside_output),
         "--unshare-all", "--die-with-parent", "--chdir", "/",
         "--setenv", "PATH", "/usr/local/bin:/usr/bin:/bin", "--unsetenv", "LD_LIBRARY_PATH",
         "--unsetenv", "GDK_PIXBUF_MODULE_FILE", "--unsetenv", "XDG_DATA_DIRS"]
probe = subprocess.run(bwrap + ["/usr/bin/true"], capture_output=True, text=True)
if probe.returncode != 0:
    print("SKIPPED the bubblewrap run: bwrap cannot make its namespaces here: " + probe.stderr.strip())
else:
    run = subprocess.run(bwrap + command(256, inside_input, inside_output), capture_output=True, text=True)
    check(run.returncode == 0, "under bwrap the Exec line exits %d: %s" % (run.returncode, run.stderr))
    # SIZE 256 is past the picture's width: it is kept at 256 x 100.
    (width, height), pixels = png_pixels(os.path.join(sandbox_out, "out.png"))
    check((width, height) == (256, 100), "under bwrap: the size is %dx%d, not 256x100" % (width, height))
    run = subprocess.run(bwrap + command(128, inside_input, inside_output), capture_output=True, text=True)
    check(run.returncode == 0, "under bwrap at 128: %s" % run.stderr)
    check_thumbnail(os.path.join(sandbox_out, "out.png"), "under bwrap")
    # The sandbox has no network: kavlo needs none, and none is there.
    # The sandbox has no network but its own loopback: kavlo needs none.
    run = subprocess.run(bwrap + ["/usr/bin/cat", "/proc/net/dev"], capture_output=True, text=True)
    interfaces = {line.split(":")[0].strip() for line in run.stdout.splitlines()[2:]}
    check(run.returncode == 0 and interfaces == {"lo"}, "the sandbox has interfaces %s" % interfaces)

prefix.remove()
shutil.rmtree(work, ignore_errors=True)
if failures:
    sys.exit("%d failures" % len(failures))
print("thumbnailer: ok")
