#!/usr/bin/python3
"""How close kavlo's dithered screen pictures come to their images, beside Pillow.

For each input image and each colour mode (2, 4 and 8 colours, the fixed
palettes of src/picture/palettes.cpp), kavlo makes a screen picture with
each of its dither methods:

    kavlo --to-picture -m M --fit=WxH --dither=METHOD in.png out.pic

and kavlo itself turns it back into pixels (`kavlo -p`). Pillow's picture
is made from the same image scaled to kavlo's output size (in 8 colours to
half the columns, each pixel then shown twice, as a stored pixel is) and
quantized to the same palette with `Image.quantize(palette=P,
dither=Image.Dither.FLOYDSTEINBERG)`. The scaling for Pillow, and for the
reference, is this script's own: an area average (Pillow's BOX filter on
floating-point channels) in linear light. kavlo scales for itself, so its
figure carries its scaling as well as its dithering; `--prescaled` adds a
column of kavlo's Floyd-Steinberg on the very image Pillow was given, which
leaves its dithering alone.

The error: the made picture (as shown, 8 colours at full width) and the
reference (the input scaled to the same full size) are both blurred as the
eye blurs them, by a Gaussian of sigma 1.5 pixels, and the RMS of their
difference is taken over the sRGB values 0..255 of the three channels.
The blur is done two ways, and both are reported: on the sRGB values
("sRGB blur"), and in linear light, encoded back to sRGB before the
difference ("linear blur").

A kavlo without --dither (before it existed) is measured with --nearest,
on the image this script scaled (in 8 colours, the half-width image with
its pixels doubled), as the figure to start from.

Inputs are images from Debian packages, none made here (INPUTS below names
each package and path; a missing one is skipped with a line saying which
package brings it), and the small fixtures in tests/fixtures/to_picture/.

    /usr/bin/python3 bench/dither_quality.py --kavlo build/release/kavlo \\
        --work /tmp/dq --markdown /tmp/dq/table.md [--sheets doc]
"""
import argparse
import json
import math
import os
import re
import shutil
import subprocess
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
FIXTURES = os.path.join(REPO, "tests", "fixtures", "to_picture")

# Palettes (r, g, b) by pixel value, as src/picture/palettes.cpp gives them.
PALETTES = {
    2: [(0, 0, 0), (255, 255, 255)],
    4: [(0, 0, 0), (255, 0, 0), (0, 255, 0), (255, 255, 255)],
    8: [(255 * (v & 1), 255 * (v >> 1 & 1), 255 * (v >> 2 & 1)) for v in range(8)],
}
MODE_OPTION = {2: "2", 4: "0", 8: "8"}

SKIMAGE = "/usr/lib/python3/dist-packages/skimage/data/"
CLIPART = "/usr/share/openclipart/png/"
GNOME = "/usr/share/backgrounds/gnome/"
DESKTOP_BASE = "/usr/share/desktop-base/"

# (name, kind, package, path or ImageMagick built-in, licence as the package states it)
INPUTS = [
    ("coffee", "photo", "python3-skimage", SKIMAGE + "coffee.png", "CC0 (Rachel Michetti)"),
    ("astronaut", "photo", "python3-skimage", SKIMAGE + "astronaut.png", "public domain (NASA)"),
    ("chelsea", "photo", "python3-skimage", SKIMAGE + "chelsea.png", "CC0 (Stefan van der Walt)"),
    ("rocket", "photo", "python3-skimage", SKIMAGE + "rocket.jpg", "public domain (SpaceX)"),
    ("motorcycle", "photo", "python3-skimage", SKIMAGE + "motorcycle_left.png", "Middlebury stereo data set"),
    ("hubble", "photo", "python3-skimage", SKIMAGE + "hubble_deep_field.jpg", "public domain (NASA)"),
    ("retina", "photo", "python3-skimage", SKIMAGE + "retina.jpg", "CC0 (Mikael Häggström)"),
    ("camera", "photo", "python3-skimage", SKIMAGE + "camera.png", "CC0 (Lav Varshney)"),
    ("ihc", "photo", "python3-skimage", SKIMAGE + "ihc.png", "no known copyright restrictions"),
    ("colorwheel", "drawing", "python3-skimage", SKIMAGE + "color.png", "scikit-image data"),
    ("horse", "drawing", "python3-skimage", SKIMAGE + "horse.png", "CC0 (Andreas Preuss)"),
    ("buttons", "drawing", "openclipart-png", CLIPART + "computer/buttons/bunch_o_buttons_christop_.png",
     "public domain (Open Clip Art Library)"),
    ("tux", "drawing", "openclipart-png", CLIPART + "animals/fantasy/the_incredible_tux_giuli_01.png",
     "public domain (Open Clip Art Library)"),
    ("tiger", "drawing", "openclipart-png", CLIPART + "animals/mammals/big_cats/tiger_graig_ryan_smith_-_01.png",
     "public domain (Open Clip Art Library)"),
    ("house", "drawing", "openclipart-png", CLIPART + "buildings/homes/house_christoph_brill_01.png",
     "public domain (Open Clip Art Library)"),
    ("lcd", "drawing", "openclipart-png", CLIPART + "computer/hardware/video_lcd_sergio_luiz_ar_01.png",
     "public domain (Open Clip Art Library)"),
    ("blobs", "drawing", "gnome-backgrounds", GNOME + "blobs-l.svg", "CC-BY-SA 3.0 (GNOME)"),
    ("pixels", "drawing", "gnome-backgrounds", GNOME + "pixels-l.webp", "CC-BY-SA 3.0 (GNOME)"),
    ("emerald", "drawing", "desktop-base", DESKTOP_BASE + "emerald-theme/wallpaper/contents/images/1280x800.svg",
     "GPL-2+ (Debian desktop-base)"),
    ("im-logo", "drawing", "imagemagick", "logo:", "ImageMagick licence"),
]


# A JPEG or WebP input is also made from the file itself (`--files`): kavlo
# decodes it (libjpeg at a reduced scale where it can) and scales from
# there, the reference being Pillow's whole decoding.
FILE_SUFFIX = " (file)"


def files_too(inputs):
    return inputs + [(name + FILE_SUFFIX, kind, package, path, licence)
                     for name, kind, package, path, licence in inputs
                     if path.lower().endswith((".jpg", ".jpeg", ".webp"))]


def fixtures():
    """The committed fixtures, each read as an input of its own."""
    found = []
    if os.path.isdir(FIXTURES):
        for name in sorted(os.listdir(FIXTURES)):
            if name.endswith(".png"):
                kind = "drawing" if name.startswith("drawing") else "photo"
                found.append(("fixture " + name[:-4], kind, "tests/fixtures", os.path.join(FIXTURES, name), "README"))
    return found


# --- colour -----------------------------------------------------------------

def to_linear(srgb8):
    c = srgb8.astype(np.float64) / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def to_srgb(linear):
    c = np.clip(linear, 0.0, 1.0)
    return 255.0 * np.where(c <= 0.0031308, 12.92 * c, 1.055 * c ** (1 / 2.4) - 0.055)


def gaussian_kernel(sigma):
    radius = int(math.ceil(4 * sigma))
    x = np.arange(-radius, radius + 1, dtype=np.float64)
    k = np.exp(-x * x / (2 * sigma * sigma))
    return k / k.sum()


def blur(a, sigma=1.5):
    """Separable Gaussian over rows and columns of an (h, w, 3) array, the
    edges mirrored."""
    k = gaussian_kernel(sigma)
    r = len(k) // 2
    out = a
    for axis in (0, 1):
        pad = [(0, 0)] * 3
        pad[axis] = (r, r)
        p = np.pad(out, pad, mode="symmetric")
        n = out.shape[axis]
        acc = np.zeros_like(out, dtype=np.float64)
        for i, w in enumerate(k):
            acc += w * (p[i:i + n] if axis == 0 else p[:, i:i + n])
        out = acc
    return out


def blurred_error(made, reference):
    """(sRGB blur, linear blur): RMS over sRGB 0..255 of the two pictures'
    difference once both are blurred, on sRGB values and in linear light."""
    a = made.astype(np.float64)
    b = reference.astype(np.float64)
    srgb = math.sqrt(np.mean((blur(a) - blur(b)) ** 2))
    linear = math.sqrt(np.mean((to_srgb(blur(to_linear(made))) - to_srgb(blur(to_linear(reference)))) ** 2))
    return srgb, linear


# --- images -----------------------------------------------------------------

def flattened(img):
    """RGB over white: kavlo leaves alpha out, so an image with transparency
    is judged as it is seen on a white page, and both tools get that."""
    if img.mode in ("RGBA", "LA", "PA") or (img.mode == "P" and "transparency" in img.info):
        rgba = img.convert("RGBA")
        white = Image.new("RGBA", rgba.size, (255, 255, 255, 255))
        return Image.alpha_composite(white, rgba).convert("RGB")
    return img.convert("RGB")


def load_input(path, work, name):
    """The input as an RGB PNG in the work folder (SVGs rendered 1024 wide
    by rsvg-convert, ImageMagick's built-ins by convert), or None."""
    out = os.path.join(work, "in-%s.png" % name.replace(" ", "_"))
    if path.endswith(":"):
        if not shutil.which("convert") or subprocess.run(["convert", path, out], capture_output=True).returncode:
            return None
        src = out
    elif not os.path.exists(path):
        return None
    elif path.endswith(".svg"):
        rendered = out + ".svg.png"
        if not shutil.which("rsvg-convert") or subprocess.run(
                ["rsvg-convert", "-w", "1024", "-o", rendered, path], capture_output=True).returncode:
            return None
        src = rendered
    else:
        src = path
    img = flattened(Image.open(src))
    img.save(out)
    return out


def scaled(img, size):
    """An area average to `size` in linear light, rounded back to sRGB bytes."""
    lin = to_linear(np.asarray(img.convert("RGB")))
    planes = [np.asarray(Image.fromarray(lin[:, :, c].astype(np.float32), "F").resize(size, Image.BOX))
              for c in range(3)]
    return np.rint(to_srgb(np.stack(planes, axis=2))).astype(np.uint8)


def fit_size(width, height, box):
    """The size of an image `width` x `height` fitted inside `box`, its
    aspect kept (what this script assumes of --fit when kavlo has none)."""
    s = min(box[0] / width, box[1] / height)
    return max(1, round(width * s)), max(1, round(height * s))


def palette_image(colours):
    flat = [v for rgb in PALETTES[colours] for v in rgb]
    flat += list(PALETTES[colours][0]) * (256 - colours)  # repeats of the first: never a new colour
    p = Image.new("P", (1, 1))
    p.putpalette(flat)
    return p


def pillow_fs(source, size, colours):
    """Pillow's Floyd-Steinberg to the mode's palette at `size` (8 colours:
    half the columns, each pixel then shown twice). Returns (picture, the
    image Pillow was given at full size, for --prescaled)."""
    width, height = size
    if colours == 8:
        half = scaled(source, ((width + 1) // 2, height))
        q = Image.fromarray(half).quantize(palette=palette_image(8), dither=Image.Dither.FLOYDSTEINBERG)
        made = np.repeat(np.asarray(q.convert("RGB")), 2, axis=1)[:, :width]
        given = np.repeat(half, 2, axis=1)[:, :width]
        return made, given
    full = scaled(source, size)
    q = Image.fromarray(full).quantize(palette=palette_image(colours), dither=Image.Dither.FLOYDSTEINBERG)
    return np.asarray(q.convert("RGB")), full


# --- kavlo ------------------------------------------------------------------

class Kavlo:
    def __init__(self, path):
        self.path = path
        text = subprocess.run([path, "--help"], capture_output=True, text=True).stdout
        self.has_fit = re.search(r"^\s+--fit\b", text, re.M) is not None
        self.has_dither = re.search(r"^\s+--dither\b", text, re.M) is not None
        found = re.search(r"--dither\[?=([a-z|-]+)", text)
        self.methods = [m for m in found.group(1).split("|")] if found else []
        if self.has_dither and not self.methods:
            self.methods = ["floyd-steinberg", "atkinson", "ordered", "none"]

    def run(self, argv):
        done = subprocess.run([self.path] + argv, capture_output=True, text=True)
        if done.returncode != 0:
            raise RuntimeError("%s: %s" % (" ".join(argv), done.stderr.strip()))
        return done.stderr

    def picture(self, src, out, colours, box, method):
        """kavlo's picture of `src` as shown: (h, w, 3) bytes."""
        argv = ["--quiet", "--to-picture", "-m", MODE_OPTION[colours]]
        if box:
            argv.append("--fit=%dx%d" % box)
        argv += ["--dither=" + method] if method else ["--nearest"]
        self.run(argv + [src, out + ".pic"])
        self.run(["--quiet", "-p", out + ".pic", out + ".png"])
        return np.asarray(Image.open(out + ".png").convert("RGB"))


# --- the study --------------------------------------------------------------

def chosen_modes(kavlo, inputs, work, box, rows):
    """With --dither and no -m kavlo picks the mode whose dithered picture,
    blurred in linear light, differs least from the image: the mode it
    wrote beside the one this script's linear blur ranks first, from the
    Floyd-Steinberg rows. Returns markdown lines."""
    lines = ["| input | kind | kavlo's mode | least linear-blur error here | its error | kavlo's mode's |",
             "|---|---|---:|---:|---:|---:|"]
    agree = 0
    for name, kind, _, _, _ in inputs:
        if name.endswith(FILE_SUFFIX):
            continue
        mine = {r["colours"]: r["errors"]["floyd-steinberg"][1] for r in rows if r["name"] == name}
        if len(mine) < 3:
            continue
        src = os.path.join(work, "in-%s.png" % name.replace(" ", "_"))
        out = os.path.join(work, "%s-auto.pic" % name.replace(" ", "_"))
        fit = box if not name.startswith("fixture ") else Image.open(src).size
        kavlo.run(["--quiet", "--to-picture", "--fit=%dx%d" % fit, "--dither", src, out])
        with open(out, "rb") as f:
            header = f.read(10)
        colours = {0: 4, 2: 2, 8: 8}[header[8]]
        # Of equal errors the fewest colours, as kavlo chooses.
        best = min(mine, key=lambda c: (round(mine[c], 6), c))
        agree += colours == best
        lines.append("| %s | %s | %d | %d | %.1f | %.1f |" % (name, kind, colours, best, mine[best], mine[colours]))
    lines.append("")
    lines.append("kavlo's mode is the one ranked first here on %d of %d inputs." % (agree, len(lines) - 3))
    return "\n".join(lines) + "\n"


def study(kavlo, inputs, work, box, modes, prescaled, keep):
    """Rows of {name, kind, colours, size, errors: {column: (srgb, linear)}}."""
    rows = []
    for name, kind, package, path, _ in inputs:
        direct = name.endswith(FILE_SUFFIX)
        src = load_input(path, work, name[:-len(FILE_SUFFIX)] if direct else name)
        if src is None:
            print("skipped %s: %s is not there (package %s)" % (name, path, package), file=sys.stderr)
            continue
        source = Image.open(src).convert("RGB")
        if direct:  # kavlo reads the JPEG or WebP itself; Pillow's decoding is the reference
            src = path
        # A fixture is as small as the tests use it: made at its own size,
        # dithering alone, as no box of the study's size would enlarge it.
        fit = (source.width, source.height) if package == "tests/fixtures" else box
        for colours in modes:
            out = os.path.join(work, "%s-%d" % (name.replace(" ", "_"), colours))
            errors = {}
            pictures = {}
            if direct and not (kavlo.has_fit and kavlo.has_dither):
                break
            if kavlo.has_fit and kavlo.has_dither:
                try:
                    for method in kavlo.methods:
                        made = kavlo.picture(src, out + "-" + method, colours, fit, method)
                        pictures[method] = made
                except RuntimeError as e:
                    if not direct:
                        raise
                    print("skipped %s: %s" % (name, e), file=sys.stderr)
                    break
                size = (made.shape[1], made.shape[0])
            else:
                size = fit_size(source.width, source.height, fit)
            reference = scaled(source, size)
            pil, given = pillow_fs(source, size, colours)
            pictures["Pillow FS"] = pil
            if not kavlo.has_dither:
                before = out + "-before.png"
                Image.fromarray(given).save(before)
                pictures["--nearest"] = kavlo.picture(before, out + "-nearest", colours, None, None)
            if prescaled and kavlo.has_dither:
                given_png = out + "-given.png"
                Image.fromarray(given).save(given_png)
                pictures["FS on Pillow's input"] = kavlo.picture(given_png, out + "-given", colours, size,
                                                                 "floyd-steinberg")
            for column, made in pictures.items():
                if made.shape != reference.shape:
                    raise RuntimeError("%s %d colours %s: %s, the reference %s" % (
                        name, colours, column, made.shape, reference.shape))
                errors[column] = blurred_error(made, reference)
            rows.append({"name": name, "kind": kind, "colours": colours, "size": size, "errors": errors, "file": direct,
                         "pictures": pictures if keep else None, "reference": reference if keep else None})
            print("%-18s %d colours %4dx%-4d %s" % (name, colours, size[0], size[1], "  ".join(
                "%s %.1f/%.1f" % (c, e[0], e[1]) for c, e in errors.items())), file=sys.stderr)
    return rows


def markdown(rows, columns, variant, label):
    i = 0 if variant == "srgb" else 1
    main = "floyd-steinberg" if "floyd-steinberg" in columns else "--nearest"
    lines = ["%s: RMS over sRGB 0..255 after a Gaussian blur of sigma 1.5 px %s" % (
        label, "on the sRGB values" if variant == "srgb" else "in linear light"), "",
             "| input | kind | colours | size | " + " | ".join(columns) + " | %s - Pillow |" % main,
             "|---|---|---|---|" + "---:|" * (len(columns) + 1)]
    for r in rows:
        e = r["errors"]
        best = min(e[c][i] for c in columns)
        cells = []
        for c in columns:
            v = "%.1f" % e[c][i]
            cells.append("**%s**" % v if e[c][i] == best else v)
        lines.append("| %s | %s | %d | %dx%d | %s | %+.1f |" % (
            r["name"], r["kind"], r["colours"], r["size"][0], r["size"][1], " | ".join(cells),
            e[main][i] - e["Pillow FS"][i]))
    for colours in sorted({r["colours"] for r in rows}):
        some = [r for r in rows if r["colours"] == colours]
        mean = {c: sum(r["errors"][c][i] for r in some) / len(some) for c in columns}
        below = sum(1 for r in some if r["errors"][main][i] <= r["errors"]["Pillow FS"][i])
        lines.append("| *mean, %d inputs* | | %d | | %s | %s at or below Pillow |" % (
            len(some), colours, " | ".join("%.1f" % mean[c] for c in columns), "%d of %d" % (below, len(some))))
    return "\n".join(lines) + "\n"


def summary(rows, columns):
    """The means by colour mode and kind, both blurs, and how many inputs
    kavlo's Floyd-Steinberg (or --nearest) has at or below Pillow's."""
    main = "floyd-steinberg" if "floyd-steinberg" in columns else "--nearest"
    lines = ["| blur | colours | kind | inputs | " + " | ".join(columns) + " | %s at or below Pillow |" % main,
             "|---|---|---|---:|" + "---:|" * (len(columns) + 1)]
    for i, blur_name in ((0, "sRGB"), (1, "linear")):
        for colours in sorted({r["colours"] for r in rows}):
            for kind in ("photo", "drawing"):
                some = [r for r in rows if r["colours"] == colours and r["kind"] == kind]
                if not some:
                    continue
                mean = ["%.1f" % (sum(r["errors"][c][i] for r in some) / len(some)) for c in columns]
                below = sum(1 for r in some if r["errors"][main][i] <= r["errors"]["Pillow FS"][i])
                lines.append("| %s | %d | %s | %d | %s | %d of %d |" % (
                    blur_name, colours, kind, len(some), " | ".join(mean), below, len(some)))
    return "\n".join(lines) + "\n"


# --- the side-by-side sheets --------------------------------------------------

def font(size):
    for path in ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",):
        if os.path.exists(path):
            return ImageFont.truetype(path, size)
    return ImageFont.load_default()


def sheet(rows_of_input, columns, titles, path, caption):
    """One PNG: a row per colour mode, the reference then each column's
    picture, each titled; the caption below."""
    pad, head = 6, 18
    f = font(12)
    tiles = []
    for r in rows_of_input:
        first = r is rows_of_input[0]
        tiles.append([("original, scaled" if first else "", r["reference"] if first else None)] +
                     [("%s, %d colours" % (titles[c], r["colours"]), r["pictures"][c]) for c in columns])
    w = max(t[1].shape[1] for row in tiles for t in row if t[1] is not None)
    h = max(t[1].shape[0] for row in tiles for t in row if t[1] is not None)
    cols = len(tiles[0])
    sheet_w = pad + cols * (w + pad)
    sheet_h = pad + len(tiles) * (h + head + pad) + 20
    img = Image.new("RGB", (sheet_w, sheet_h), (255, 255, 255))
    d = ImageDraw.Draw(img)
    for y, row in enumerate(tiles):
        for x, (title, a) in enumerate(row):
            left, top = pad + x * (w + pad), pad + y * (h + head + pad)
            if a is not None:  # the original once, above the first row's pictures
                d.text((left, top), title, fill=(0, 0, 0), font=f)
                img.paste(Image.fromarray(a), (left, top + head))
    d.text((pad, sheet_h - 18), caption, fill=(0, 0, 0), font=f)
    # As few colours as the picture needs: the dithered tiles hold 2 to 8, the
    # original up to 256 from an adaptive palette (only the sheet's copy).
    img.quantize(256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE).save(path, optimize=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kavlo", required=True, help="the kavlo binary")
    parser.add_argument("--work", required=True, help="folder for the inputs and pictures made")
    parser.add_argument("--fit", default="512x256", help="the box kavlo fits each picture into (WxH)")
    parser.add_argument("--modes", default="2,4,8", help="colour modes to make: 2, 4, 8")
    parser.add_argument("--inputs", default="all", help="all, study (the packages' images) or fixtures")
    parser.add_argument("--only", help="only the inputs of these names (comma-separated)")
    parser.add_argument("--files", action="store_true",
                        help="also have kavlo read each JPEG and WebP input itself, in a table of its own")
    parser.add_argument("--prescaled", action="store_true",
                        help="add kavlo's Floyd-Steinberg on the image Pillow is given (its dithering alone)")
    parser.add_argument("--markdown", help="write the tables to this file too")
    parser.add_argument("--json", help="write every row's errors to this file as JSON")
    parser.add_argument("--sheets", help="write side-by-side PNGs of the photo and the drawing into this folder")
    args = parser.parse_args()

    os.makedirs(args.work, exist_ok=True)
    box = tuple(int(v) for v in args.fit.split("x"))
    modes = [int(m) for m in args.modes.split(",")]
    inputs = {"all": INPUTS + fixtures(), "study": INPUTS, "fixtures": fixtures()}[args.inputs]
    if args.files:
        inputs = files_too(inputs)
    if args.only:
        wanted = args.only.split(",")
        inputs = [i for i in inputs if i[0] in wanted]
    kavlo = Kavlo(os.path.abspath(args.kavlo))
    version = subprocess.run([kavlo.path, "--version"], capture_output=True, text=True).stdout.splitlines()
    print("kavlo %s (%s): %s" % (kavlo.path, version[0] if version else "?",
                                  "dither methods " + ", ".join(kavlo.methods) if kavlo.has_dither
                                  else "no --dither: --nearest on this script's scaling"))
    every = study(kavlo, inputs, args.work, box, modes, args.prescaled, bool(args.sheets))
    rows = [r for r in every if not r["file"]]
    file_rows = [r for r in every if r["file"]]
    columns = list(kavlo.methods) if kavlo.has_dither else ["--nearest"]
    if args.prescaled and kavlo.has_dither:
        columns.append("FS on Pillow's input")
    columns.append("Pillow FS")
    label = "kavlo %s beside Pillow's Floyd-Steinberg, fitted to %s" % (
        "--dither" if kavlo.has_dither else "--nearest", args.fit)
    text = "Means (RMS over sRGB 0..255 after the blur)\n\n" + summary(rows, columns) + "\n" + \
        markdown(rows, columns, "srgb", label) + "\n" + markdown(rows, columns, "linear", label)
    if file_rows:
        text += "\nJPEG and WebP inputs read by kavlo itself\n\n" + \
            markdown(file_rows, columns, "srgb", label) + "\n" + markdown(file_rows, columns, "linear", label)
    if kavlo.has_dither and args.modes == "2,4,8":
        text += "\nThe mode --dither chooses without -m (Floyd-Steinberg)\n\n" + \
            chosen_modes(kavlo, inputs, args.work, box, rows)
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"kavlo": kavlo.path, "version": version[:1], "fit": args.fit,
                       "rows": [{k: r[k] for k in ("name", "kind", "colours", "size", "errors", "file")}
                                for r in every]},
                      f, indent=1)
    if args.sheets and kavlo.has_dither:
        titles = {"floyd-steinberg": "kavlo Floyd-Steinberg", "atkinson": "kavlo Atkinson",
                  "ordered": "kavlo ordered", "Pillow FS": "Pillow Floyd-Steinberg"}
        shown = [c for c in ("floyd-steinberg", "atkinson", "ordered", "Pillow FS") if c in columns]
        for name, file in (("coffee", "dither-photo.png"), ("tiger", "dither-drawing.png")):
            mine = [r for r in rows if r["name"] == name and r["colours"] in (4, 8)]
            if mine:
                source = [i for i in INPUTS if i[0] == name][0]
                sheet(mine, shown, titles, os.path.join(args.sheets, file),
                      "%s (Debian package %s, %s)" % (os.path.basename(source[3]), source[2], source[4]))


if __name__ == "__main__":
    main()
