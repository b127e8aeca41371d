"""The MIME type and the gdk-pixbuf loader, installed into a temporary
prefix and used through GIO and gdk-pixbuf as a GTK program uses them:
content types guessed from the bytes; pixels, whole and fed in pieces of 1,
7 and 4096 bytes, against Pillow's reading of the PNG kavlo -p writes; bad
inputs refused with a GError carrying kavlo's message.
Usage: loader_test.py BUILD_DIR KAVLO"""
import os
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_prefix import picture, png_pixels, prefix_for_this_process  # noqa: E402

build, kavlo = sys.argv[1], sys.argv[2]
prefix = prefix_for_this_process(build)
import gi  # noqa: E402
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gio, GdkPixbuf, GLib  # noqa: E402

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED:", what, file=sys.stderr)


def pixbuf_bytes(pixbuf):
    """The pixbuf's RGB bytes, row by row, without the rows' padding."""
    data, stride, width = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_width()
    channels = pixbuf.get_n_channels()
    check(channels == 3 and not pixbuf.get_has_alpha(), "the pixbuf is RGB without alpha")
    return b"".join(data[y * stride:y * stride + width * 3] for y in range(pixbuf.get_height()))


def fed(data, piece, loader_type=None):
    """A PixbufLoader fed `piece` bytes at a time: its pixbuf (or None) and
    the error close() gave (or None)."""
    loader = GdkPixbuf.PixbufLoader.new_with_type(loader_type) if loader_type else GdkPixbuf.PixbufLoader()
    error = None
    try:
        for at in range(0, len(data), piece):
            loader.write(data[at:at + piece])
        loader.close()
    except GLib.Error as e:
        error = e
        try:
            loader.close()
        except GLib.Error:
            pass
    return loader.get_pixbuf(), error


work = tempfile.mkdtemp(prefix="kavlo-loader-")

# ---- The MIME type: by the bytes, whatever the name --------------------
png = os.path.join(work, "a.png")
with open(png, "wb") as f:
    subprocess.run([kavlo, "--quiet", "-p"], input=picture(0, 16, 4), stdout=f, check=True)
types = [
    ("mode 0", picture(0, 16, 4), "image/x-kavlo-picture"),
    ("mode 2", picture(2, 9, 3), "image/x-kavlo-picture"),
    ("mode 8", picture(8, 30, 2), "image/x-kavlo-picture"),
    ("mode byte 5", picture(0, 16, 4)[:8] + b"\x05" + picture(0, 16, 4)[9:], None),
    ("a PNG", open(png, "rb").read(), "image/png"),
    ("a text", b"hello, this is text\n" * 4, "text/plain"),
    ("a dump", bytes(range(256)) * 2, None),
]
for name, data, expected in types:
    for filename in ("picture.pic", "noname", None):
        guessed, _ = Gio.content_type_guess(filename, data)
        if expected:
            check(guessed == expected, "%s named %s is %s, not %s" % (name, filename, guessed, expected))
        else:
            check(guessed != "image/x-kavlo-picture", "%s named %s is typed as a picture" % (name, filename))

# ---- Pixels: whole and in pieces, as kavlo -p writes them ---------------
short = picture(8, 33, 20, seed=7)
pictures = [
    ("4 colours", picture(0, 64, 24, seed=2), 0),
    ("2 colours, odd width", picture(2, 37, 11, seed=3), 0),
    ("8 colours, odd width", picture(8, 45, 9, seed=4), 0),
    ("a spare byte a row", picture(0, 20, 5, bytes_per_line=7, seed=5), 0),
    ("1 x 1", picture(2, 1, 1, seed=6), 0),
    ("32767 wide", picture(2, 32767, 2, seed=8), 0),
    ("a short input", short[:len(short) - 75], 1),
]
for name, data, status in pictures:
    source, expected_png = os.path.join(work, "in.pic"), os.path.join(work, "out.png")
    with open(source, "wb") as f:
        f.write(data)
    run = subprocess.run([kavlo, "--quiet", "-p", source, expected_png], capture_output=True, text=True)
    check(run.returncode == status, "%s: kavlo -p exits %d (%s)" % (name, run.returncode, run.stderr))
    (width, height), expected = png_pixels(expected_png)
    try:
        whole = GdkPixbuf.Pixbuf.new_from_file(source)
        check(status == 0, "%s: new_from_file gives no error" % name)
        check((whole.get_width(), whole.get_height()) == (width, height), "%s: new_from_file's size" % name)
        check(pixbuf_bytes(whole) == expected, "%s: new_from_file's pixels" % name)
    except GLib.Error as e:
        check(status == 1 and "input ends 75 bytes before the end of the picture" in e.message,
              "%s: new_from_file fails: %s" % (name, e.message))
    for piece in (1, 7, 4096):
        if piece == 1 and width * height > 100000:
            piece = 997  # a byte at a time through Python is slow; an odd piece instead
        pixbuf, error = fed(data, piece)
        what = "%s in pieces of %d" % (name, piece)
        if status:
            check(error is not None and error.message ==
                  "input: input ends 75 bytes before the end of the picture",
                  "%s: the error says it is short (%s)" % (what, error and error.message))
        else:
            check(error is None, "%s: no error (%s)" % (what, error and error.message))
        check(pixbuf is not None and pixbuf_bytes(pixbuf) == expected, "%s: the pixels of kavlo -p" % what)

# ---- Bad inputs: a GError with kavlo's message, from the loader itself --
bad = [
    ("empty", b"", "input: holds no picture"),
    ("a PNG", open(png, "rb").read(), "input: is a PNG file, not a screen picture"),
    ("a dump", bytes(range(256)) * 2, "input: has no screen picture header; a headerless dump is not shown"),
]
results = {}
for name, data, message in bad:
    for piece in (1, 4096):
        pixbuf, error = fed(data, piece, "kavlo")
        check(pixbuf is None and error is not None and error.message == message,
              "%s in pieces of %d: %s, not %s" % (name, piece, error and error.message, message))
# Refusals whose words are the library's own: the line kavlo prints, the
# input named "input" as the library names it.
for name, data in [("an incomplete header", picture(0, 16, 4)[:6]),
                   ("mode 5", picture(0, 16, 4)[:8] + b"\x05" + picture(0, 16, 4)[9:]),
                   ("a width past its rows", picture(0, 100, 2, bytes_per_line=4)),
                   ("a negative height", picture(0, 16, 0)[:4] + b"\xff\xfe" + picture(0, 16, 0)[6:])]:
    run = subprocess.run([kavlo, "-p"], input=data, capture_output=True)
    line = run.stderr.decode().strip().splitlines()[-1]
    check(run.returncode == 1 and line.startswith("standard input: "), "%s: kavlo refuses it (%s)" % (name, line))
    line = "input: " + line[len("standard input: "):]
    for piece in (1, 4096):
        pixbuf, error = fed(data, piece, "kavlo")
        check(error is not None and error.message == line,
              "%s in pieces of %d: %s, not %s" % (name, piece, error and error.message, line))

# ---- Loads in several threads at once give each its own pixels -----------
inputs = [picture(mode, 200 + mode, 150, seed=10 + mode) for mode in (0, 2, 8)]
singles = [pixbuf_bytes(fed(data, 4096)[0]) for data in inputs]
outcomes = [None] * 12


def load(i):
    pixbuf, error = fed(inputs[i % 3], 1000 + i)
    outcomes[i] = error is None and pixbuf_bytes(pixbuf) == singles[i % 3]


threads = [threading.Thread(target=load, args=(i,)) for i in range(len(outcomes))]
for t in threads:
    t.start()
for t in threads:
    t.join()
check(all(outcomes), "loads in threads: %s" % outcomes)

prefix.remove()
subprocess.run(["rm", "-rf", work])
if failures:
    sys.exit("%d failures" % len(failures))
print("loader: ok")
