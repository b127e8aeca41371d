# Makes the inputs of the way-back tests in the folder given: pictures in
# every format and depth that --to-picture reads, written by Pillow, netpbm
# and libtiff's tools rather than by kavlo, each named as the test names it.
import gzip
import os
import random
import subprocess
import sys

from PIL import Image, ImageOps

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pillow_images import BLACK, EIGHT, FOUR, WHITE, indexed, rgb  # noqa: E402

folder = sys.argv[1]


def path(name):
    return folder + "/" + name


def run(*argv, stdin=None, stdout=None):
    subprocess.run(argv, stdin=stdin, stdout=stdout, check=True)


four = rgb(21, 7, FOUR, 1)
two = rgb(19, 5, [BLACK, WHITE], 2)
eight = rgb(21, 6, EIGHT, 3, paired=True)

# PNG: colour types, depths, rule 2's palettes, interlacing.
four.save(path("rgb4.png"))
two.save(path("rgb2.png"))
eight.save(path("rgb8.png"))
unpaired = eight.copy()
unpaired.putpixel((7, 2), (0, 0, 255) if unpaired.getpixel((6, 2)) != (0, 0, 255) else BLACK)
unpaired.save(path("unpaired8.png"))
indexed(17, 4, FOUR, [0, 3], 4).save(path("fixed4_bw.png"))
indexed(17, 4, [WHITE, BLACK], [0, 1], 5).save(path("swapped2.png"))
indexed(17, 4, FOUR + [WHITE], [0, 3, 4], 6).save(path("fixed4_index4.png"))
two.convert("1").save(path("bilevel.png"))
two.convert("L").save(path("grey.png"))
two.convert("L").point(lambda v: v * 257, "I").convert("I;16").save(path("grey16.png"))
rgba = four.convert("RGBA")
rgba.putalpha(Image.linear_gradient("L").resize(four.size))
rgba.save(path("rgba4.png"))
with open(path("interlaced.ppm"), "wb") as f:
    rgb(20, 19, FOUR, 7).save(f, "PPM")
with open(path("interlaced.ppm"), "rb") as src, open(path("interlaced.png"), "wb") as dst:
    run("pnmtopng", "-interlace", stdin=src, stdout=dst)
off = four.copy()
off.putpixel((12, 3), (0x80, 0x40, 0xC0))
off.save(path("off4.png"))
# Each of yellow, cyan, magenta and blue lies as near to two or more of the
# 4 colours as to any.
ties = two.copy()
for x, c in enumerate([(255, 255, 0), (0, 255, 255), (255, 0, 255), (0, 0, 255)]):
    ties.putpixel((2 * x, 1), c)
ties.save(path("ties.png"))
smooth = two.copy()
for x in range(smooth.width):
    smooth.putpixel((x, 2), (x * 13, x * 13, x * 13))
smooth.save(path("smooth.png"))
# Photo-like: a gradient across and down with noise, every intensity kept
# within 24 to 231 so that no pixel is one of the fixed colours and no two
# neighbours in a row are equal.
photo = Image.new("RGB", (48, 16))
noise = random.Random(14)
for y in range(16):
    for x in range(48):
        photo.putpixel((x, y), (24 + x * 4 + noise.randrange(4), 24 + y * 12 + noise.randrange(8),
                                231 - x * 4 - noise.randrange(4)))
photo.save(path("photo.png"))
# 16 colours, the old PC text screen's, in a palette, pixels at random.
EGA = [(0xAA * (v >> 2 & 1) + 0x55 * (v >> 3), 0xAA * (v >> 1 & 1) + 0x55 * (v >> 3),
        0xAA * (v & 1) + 0x55 * (v >> 3)) for v in range(16)]
indexed(20, 6, EGA, list(range(16)), 15).save(path("sixteen.png"))
column = Image.new("RGB", (1, 5))
for y, c in enumerate(FOUR + [BLACK]):
    column.putpixel((0, y), c)
column.save(path("width1.png"))
rgb(15, 4, [BLACK, WHITE], 8, paired=True).save(path("paired2.png"))
rgb(32767, 2, [BLACK, WHITE], 9).save(path("width32767.png"))
rgb(32767, 2, EIGHT, 10, paired=True).save(path("width32767_8.png"))
Image.new("1", (32768, 1)).save(path("width32768.png"))

# GIF: small (not interlaced), interlaced (Pillow interlaces from 16 rows),
# two frames of which the first counts.
eight.convert("P", palette=Image.ADAPTIVE, colors=8).save(path("small8.gif"))
rgb(32, 20, FOUR, 11).convert("P", palette=Image.ADAPTIVE, colors=4).save(path("interlaced4.gif"))
first = rgb(12, 6, [BLACK, WHITE], 12).convert("P", palette=Image.ADAPTIVE, colors=2)
second = rgb(12, 6, EIGHT, 13).convert("P", palette=Image.ADAPTIVE, colors=8)
first.save(path("frames.gif"), save_all=True, append_images=[second])

# BMP: 1, 4, 8 and 24 bits; rows top-down; the OS/2 header.
two.convert("1").save(path("bits1.bmp"))
four.convert("P", palette=Image.ADAPTIVE, colors=4).save(path("bits8.bmp"))
four.save(path("bits24.bmp"))
with open(path("interlaced.ppm"), "rb") as src, open(path("bits4.bmp"), "wb") as dst:
    run("ppmtobmp", "-bpp=4", stdin=src, stdout=dst)
with open(path("interlaced.ppm"), "rb") as src, open(path("os2.bmp"), "wb") as dst:
    run("ppmtobmp", "-os2", stdin=src, stdout=dst)
data = bytearray(open(path("bits24.bmp"), "rb").read())
offset, width, height = [int.from_bytes(data[a:a + 4], "little") for a in (10, 18, 22)]
stride = (width * 3 + 3) // 4 * 4
rows = [data[offset + r * stride:offset + (r + 1) * stride] for r in range(height)]
data[22:26] = (-height).to_bytes(4, "little", signed=True)
data[offset:] = b"".join(reversed(rows))
open(path("topdown.bmp"), "wb").write(data)

# TIFF: each compression, palette, bilevel fax coding, grey (also with an
# alpha sample beside each grey one), tiles.
for compression in ["raw", "packbits", "tiff_lzw", "tiff_adobe_deflate"]:
    four.save(path(compression + ".tif"), compression=compression)
four.convert("P", palette=Image.ADAPTIVE, colors=4).save(path("palette.tif"))
two.convert("1").save(path("group4.tif"), compression="group4")
two.convert("L").save(path("grey.tif"))
two.convert("LA").save(path("grey_alpha.tif"))
run("tiffcp", "-t", "-w", "16", "-l", "16", path("raw.tif"), path("tiled.tif"))


def tiff_fields(fields):
    """A little-endian TIFF of one directory of (tag, type, value) fields,
    each value held in the entry itself, and no image data."""
    entries = b"".join(tag.to_bytes(2, "little") + kind.to_bytes(2, "little") + (1).to_bytes(4, "little") +
                       value.to_bytes(4, "little") for tag, kind, value in sorted(fields))
    return b"II*\0" + (8).to_bytes(4, "little") + len(fields).to_bytes(2, "little") + entries + bytes(4)


SHORT, LONG = 3, 4
# One row 32767 pixels wide of 65535 grey samples of 16 bits a pixel: a
# scanline of 4 GiB from a 134-byte file.
open(path("wide_samples.tif"), "wb").write(tiff_fields([
    (256, LONG, 32767), (257, LONG, 1), (258, SHORT, 16), (259, SHORT, 1), (262, SHORT, 1),
    (273, LONG, 8), (277, SHORT, 65535), (278, LONG, 1), (279, LONG, 64), (284, SHORT, 1)]))

# PCX: one bit, 8 bits with the palette at the end; 24 bits is not read.
two.convert("1").save(path("bits1.pcx"))
four.convert("P", palette=Image.ADAPTIVE, colors=4).save(path("bits8.pcx"))
four.save(path("rgb.pcx"))

# JPEG: an asymmetric picture of the 4 colours in flat 8 x 8 blocks, wider
# than high, so that a turn, a mirror or a swapped channel shows; in each
# EXIF orientation (6 also with the EXIF in big-endian order), grey,
# progressive, and as CMYK (Pillow writes Adobe's inverted inks). Beside
# each, NAME.jpg.png: what Pillow shows of it, its own decode with the
# orientation applied (ImageOps.exif_transpose).
blocks = rgb(6, 4, FOUR, 21).resize((48, 32), Image.NEAREST)


def jpeg(name, image, **options):
    image.save(path(name + ".jpg"), quality=95, **options)
    with Image.open(path(name + ".jpg")) as shown:
        ImageOps.exif_transpose(shown).convert("RGB").save(path(name + ".jpg.png"))


def exif_orientation(value, big=False):
    """An APP1 "Exif" marker's bytes of one directory holding only the
    orientation, in either byte order."""
    order = "big" if big else "little"
    entry = (0x0112).to_bytes(2, order) + (3).to_bytes(2, order) + (1).to_bytes(4, order) + \
        value.to_bytes(2, order) + bytes(2)
    return b"Exif\0\0" + (b"MM\0*" if big else b"II*\0") + (8).to_bytes(4, order) + (1).to_bytes(2, order) + \
        entry + bytes(4)


for orientation in range(1, 9):
    jpeg("orientation%d" % orientation, blocks, exif=exif_orientation(orientation))
jpeg("orientation6_big", blocks, exif=exif_orientation(6, big=True))
jpeg("colour", blocks)
jpeg("grey", blocks.convert("L"))
jpeg("progressive", blocks, progressive=True)
jpeg("cmyk", blocks.convert("CMYK"))
# A photograph's size, for the scales libjpeg decodes at.
rgb(40, 30, FOUR, 22).resize((400, 300), Image.NEAREST).save(path("large.jpg"), quality=90)

# WebP: lossless (every pixel as it was), lossy, lossless with alpha beside a
# PNG of the same pixels (alpha from 1 up: at 0 libwebp may change the
# colour), and an animation of two frames of which the first counts.
four.save(path("lossless.webp"), lossless=True)
blocks.save(path("lossy.webp"), quality=90)
with Image.open(path("lossy.webp")) as shown:
    shown.convert("RGB").save(path("lossy.webp.png"))
translucent = four.convert("RGBA")
translucent.putalpha(Image.linear_gradient("L").resize(four.size).point(lambda v: max(v, 1)))
translucent.save(path("alpha.webp"), lossless=True)
translucent.save(path("alpha_webp.png"))
four.save(path("animated.webp"), save_all=True, append_images=[rgb(21, 7, EIGHT, 23)], lossless=True)
four.save(path("animated.webp.png"))

# Formats it does not read.
with gzip.open(path("text.gz"), "wb") as packed:
    packed.write(b"not a picture either\n")
open(path("text.txt"), "w").write("not a picture at all\n")
