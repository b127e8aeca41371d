"""What the desktop tests share: the build installed into a temporary
prefix, the MIME database and gdk-pixbuf's loader cache made there, and the
environment that points GIO and gdk-pixbuf at them and not at the system's
folders; and the pictures the tests load."""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile

QUERY_LOADERS = "/usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0/gdk-pixbuf-query-loaders"

# The palettes, colour value 0 first, as 0xRRGGBB.
PALETTES = {
    0: [0x000000, 0xFF0000, 0x00FF00, 0xFFFFFF],
    2: [0x000000, 0xFFFFFF],
    8: [0x000000, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF],
}


class Prefix:
    """`cmake --install BUILD --prefix` into a fresh folder, with its MIME
    database and loader cache; `env` is the environment to run under."""

    def __init__(self, build, root=None):
        if root:  # made already, by the process this one replaced
            self.root = root
        else:
            self.root = tempfile.mkdtemp(prefix="kavlo-desktop-")
            subprocess.run(["cmake", "--install", build, "--prefix", self.root], check=True,
                           stdout=subprocess.DEVNULL)
        loaders = [os.path.join(folder, name) for folder, _, names in os.walk(os.path.join(self.root, "lib"))
                   for name in names if name == "libpixbufloader-kavlo.so"]
        if len(loaders) != 1:
            sys.exit("the install holds no loader (or several): %s" % loaders)
        self.loader = loaders[0]
        self.libdir = os.path.join(self.root, "lib")
        self.share = os.path.join(self.root, "share")
        self.cache = os.path.join(self.root, "loaders.cache")
        # The module finds libkavlo.so.0 in the prefix's lib through
        # LD_LIBRARY_PATH, as an install into /usr/local finds it through
        # ld.so's cache.
        self.env = dict(os.environ, GDK_PIXBUF_MODULE_FILE=self.cache, XDG_DATA_DIRS=self.share + ":/usr/share",
                        LD_LIBRARY_PATH=self.libdir, PATH=os.path.join(self.root, "bin") + ":/usr/bin:/bin",
                        KAVLO_TEST_PREFIX=self.root)
        if not root:
            # Told where the database is read from, it has no note to print.
            subprocess.run(["update-mime-database", os.path.join(self.share, "mime")], check=True,
                           env=self.env)
            with open(self.cache, "w") as cache:
                subprocess.run([QUERY_LOADERS, self.loader], check=True, stdout=cache, env=self.env)

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


def prefix_for_this_process(build):
    """The prefix, with this process running in its environment: the first
    call installs it and runs the script again there (the loader's
    libraries are found through LD_LIBRARY_PATH, which the dynamic loader
    reads only at a start); the second call takes it over."""
    root = os.environ.get("KAVLO_TEST_PREFIX")
    if root:
        return Prefix(build, root)
    prefix = Prefix(build)
    os.execve(sys.executable, [sys.executable] + sys.argv, prefix.env)



def stored_bytes(mode, width):
    """The fewest bytes a stored row of `width` pixels takes."""
    return (width + 7) // 8 if mode == 2 else 2 * ((width + 7) // 8)


def picture(mode, width, height, rows=None, bytes_per_line=None, seed=1):
    """A screen picture with the header; random rows unless given."""
    bpl = bytes_per_line if bytes_per_line is not None else stored_bytes(mode, width)
    if rows is None:
        rows = random.Random(seed).randbytes(bpl * height)
    return struct.pack(">HhhhBB", 0x4AFC, width, height, bpl, mode, 0) + rows


def stripes(mode, width, height, values):
    """A picture of vertical stripes, one per value, each width / len(values)
    pixels wide: big blocks of the palette's colours."""
    columns = []
    for x in range(width):
        columns.append(values[x * len(values) // width])
    row = bytearray(stored_bytes(mode, width))
    for x, v in enumerate(columns):
        if mode == 2:
            row[x // 8] |= (v & 1) << (7 - x % 8)
        elif mode == 0:
            # 8 pixels a byte pair: green plane A, red plane B; value 2A + B.
            a, b = 2 * (x // 8), 2 * (x // 8) + 1
            row[a] |= (v >> 1) << (7 - x % 8)
            row[b] |= (v & 1) << (7 - x % 8)
        else:
            # 4 stored pixels of two columns a byte pair: value
            # bit(7-2i, B) + 2 bit(7-2i, A) + 4 bit(6-2i, B); column 2i's.
            if x % 2:
                continue
            i = (x // 2) % 4
            a, b = 2 * (x // 8), 2 * (x // 8) + 1
            row[b] |= (v & 1) << (7 - 2 * i)
            row[a] |= ((v >> 1) & 1) << (7 - 2 * i)
            row[b] |= ((v >> 2) & 1) << (6 - 2 * i)
    return picture(mode, width, height, bytes(row) * height)


def png_pixels(path):
    """Pillow's RGB bytes of an image file, and its size."""
    from PIL import Image
    with Image.open(path) as image:
        return image.size, image.convert("RGB").tobytes()
