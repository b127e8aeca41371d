# Makes the BMPs of every kind --to-picture reads, in the folder given:
# those Pillow and ImageMagick write, and, built byte by byte here, those
# they do not (2 bits, masks of odd widths, OS/2 2.x and 52- and 56-byte
# headers, RLE with moves and early ends). For each of the last, which
# Pillow either refuses or, for RLE moves and odd stored runs, decodes
# wrongly, NAME.ppm holds the pixels the bytes written stand for, painted as
# they are written.
import os
import struct
import subprocess
import sys

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pillow_images import BLACK, FOUR, WHITE, rgb  # noqa: E402

folder = sys.argv[1]


def path(name):
    return os.path.join(folder, name)


def convert(source, *options, target):
    subprocess.run(["convert", path(source), *options, target], check=True)


four = rgb(21, 7, FOUR, 21)
four.save(path("four.png"))
photo = Image.new("RGB", (24, 8))
for y in range(8):
    for x in range(24):
        photo.putpixel((x, y), (20 + x * 9, 30 + y * 25, 230 - x * 8))
photo.save(path("photo.png"))

# Pillow: 1, 8, 24 and 32 bits (alpha left out on the way back).
rgb(19, 5, [BLACK, WHITE], 22).convert("1").save(path("pillow_bits1.bmp"))
four.convert("P", palette=Image.ADAPTIVE, colors=4).save(path("pillow_bits8.bmp"))
four.save(path("pillow_bits24.bmp"))
rgba = four.convert("RGBA")
rgba.putalpha(Image.linear_gradient("L").resize(four.size))
rgba.save(path("pillow_bits32.bmp"))
photo.convert("RGBA").save(path("pillow_photo32.bmp"))

# ImageMagick: bit fields of 5-6-5 and 5-5-5 and of 32 bits in a V5 header,
# RLE8 in V5 and 40-byte headers, 4 bits, OS/2 1.x of 4 and 24 bits.
convert("four.png", "-define", "bmp:subtype=RGB565", target=path("im_rgb565.bmp"))
convert("four.png", "-define", "bmp:subtype=RGB555", target=path("im_rgb555.bmp"))
convert("photo.png", "-define", "bmp:subtype=RGB565", target=path("im_photo565.bmp"))
convert("four.png", "-type", "TrueColorAlpha", target=path("im_bits32.bmp"))
convert("four.png", "-type", "Palette", "-compress", "RLE", target=path("im_rle8.bmp"))
convert("four.png", "-type", "Palette", "-compress", "RLE", target="BMP3:" + path("im_rle8_v3.bmp"))
convert("four.png", "-type", "Palette", "-colors", "4", target="BMP3:" + path("im_bits4.bmp"))
convert("four.png", "-type", "Palette", target="BMP2:" + path("im_os2_bits4.bmp"))
convert("four.png", "-type", "TrueColor", target="BMP2:" + path("im_os2_bits24.bmp"))


# Built here. Every picture is one of the 4 colours, FOUR's indices 0 to 3.
def file_header(size, offset):
    return b"BM" + struct.pack("<IIII", size, 0, offset, 0)[:12]


def bmp(info, data, after=b"", palette=b"", offset=None):
    """The file: its header, `info` (the info header, its size first),
    `after` (masks that follow a 40-byte header), the palette and `data`."""
    start = 14 + len(info) + len(after) + len(palette)
    offset = start if offset is None else offset
    body = info + after + palette
    body += bytes(max(0, offset - start))
    return file_header(14 + len(body) + len(data), offset) + body + data


def windows_info(size, width, height, bits, compression=0, used=0, masks=()):
    head = struct.pack("<IiiHHIIiiII", size, width, height, 1, bits, compression, 0, 2835, 2835, used, 0)
    head += b"".join(struct.pack("<I", m) for m in masks)
    return (head + bytes(size))[:size]


def os2_info(size, width, height, bits):
    """An OS/2 2.x header: the fields after the bits per pixel are 0."""
    return (struct.pack("<IiiHH", size, width, height, 1, bits) + bytes(size))[:size]


def palette_of(colours, entry=4):
    return b"".join(bytes((b, g, r) + (0,) * (entry - 3)) for r, g, b in colours)


def packed_rows(indices, bits, top_down=False):
    """Rows of palette indices, bottom-up unless `top_down`, packed from the
    most significant bits and padded to 4 bytes."""
    out = b""
    for row in (indices if top_down else reversed(indices)):
        value, count = 0, 0
        line = bytearray()
        for i in row:
            value, count = value << bits | i, count + bits
            if count == 8:
                line.append(value)
                value, count = 0, 0
        if count:
            line.append(value << (8 - count))
        line += bytes(-len(line) % 4)
        out += line
    return out


def masked_rows(pixels, bytes_per_pixel, masks):
    """Rows of colours (0 or 255 a channel) stored in the masks' fields."""
    out = b""
    for row in reversed(pixels):
        line = b""
        for colour in row:
            value = 0
            for channel, mask in zip(colour, masks):
                value |= mask if channel else 0
            line += value.to_bytes(bytes_per_pixel, "little")
        out += line + bytes(-len(line) % 4)
    return out


def save_ppm(name, rows):
    image = Image.new("RGB", (len(rows[0]), len(rows)))
    image.putdata([colour for row in rows for colour in row])
    image.save(path(name + ".ppm"))


def indices_of(image):
    return [[FOUR.index(image.getpixel((x, y))) for x in range(image.width)] for y in range(image.height)]


indices = indices_of(four)
colours = [[FOUR[i] for i in row] for row in indices]

two_bits = rgb(13, 5, FOUR, 23)
two_indices = indices_of(two_bits)
open(path("hand_bits2.bmp"), "wb").write(
    bmp(windows_info(40, 13, 5, 2), packed_rows(two_indices, 2), palette=palette_of(FOUR)))
save_ppm("hand_bits2", [[FOUR[i] for i in row] for row in two_indices])

# 16 bits without masks are 5-5-5, which Pillow reads.
open(path("hand_bits16.bmp"), "wb").write(
    bmp(windows_info(40, 21, 7, 16), masked_rows(colours, 2, (0x7C00, 0x03E0, 0x001F))))

# 4-4-4 with alpha in a 56-byte header; 10-10-10 with alpha's mask after a
# 40-byte header; 5-6-5 in a 52-byte header; red in the low byte of a V4.
masks = (0x0F00, 0x00F0, 0x000F, 0xF000)
open(path("hand_bits16_444.bmp"), "wb").write(
    bmp(windows_info(56, 21, 7, 16, 3, masks=masks), masked_rows(colours, 2, masks)))
save_ppm("hand_bits16_444", colours)
masks = (0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000)
open(path("hand_bits32_10.bmp"), "wb").write(
    bmp(windows_info(40, 21, 7, 32, 6), masked_rows(colours, 4, masks),
        after=b"".join(struct.pack("<I", m) for m in masks)))
save_ppm("hand_bits32_10", colours)
masks = (0xF800, 0x07E0, 0x001F)
open(path("hand_v52_565.bmp"), "wb").write(
    bmp(windows_info(52, 21, 7, 16, 3, masks=masks), masked_rows(colours, 2, masks)))
save_ppm("hand_v52_565", colours)
masks = (0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000)
open(path("hand_v4_rgba.bmp"), "wb").write(
    bmp(windows_info(108, 21, 7, 32, 3, masks=masks), masked_rows(colours, 4, masks)))

# OS/2 2.x: the 16-byte header, which Pillow refuses, and the 64-byte one.
open(path("hand_os2_16.bmp"), "wb").write(
    bmp(os2_info(16, 21, 7, 4), packed_rows(indices, 4), palette=palette_of(FOUR)))
save_ppm("hand_os2_16", colours)
open(path("hand_os2_64.bmp"), "wb").write(
    bmp(os2_info(64, 21, 7, 8), packed_rows(indices, 8), palette=palette_of(FOUR)))

# 8 bits, colours used 0, the pixel data right after 4 of 256 entries.
open(path("hand_short_palette.bmp"), "wb").write(
    bmp(windows_info(40, 21, 7, 8), packed_rows(indices, 8), palette=palette_of(FOUR)))


class RLE:
    """RLE8 or RLE4 data of a `width` x `height` picture, with the picture
    it stands for painted as each piece is written: runs that pass the row's
    end stop there, pixels no piece reaches are index 0."""

    def __init__(self, width, height, four_bits):
        self.width, self.four = width, four_bits
        self.stored = [[0] * width for _ in range(height)]  # bottom row first
        self.x = self.y = 0
        self.data = bytearray()

    def paint(self, values):
        for v in values:
            if self.x < self.width:
                self.stored[self.y][self.x] = v
                self.x += 1

    def run(self, count, value):
        self.data += bytes((count, value))
        if self.four:
            self.paint([value >> 4 if i % 2 == 0 else value & 15 for i in range(count)])
        else:
            self.paint([value] * count)

    def stored_pixels(self, values):
        self.data += bytes((0, len(values)))
        if self.four:
            pairs = values + [0] * (len(values) % 2)
            stored = bytes(pairs[i] << 4 | pairs[i + 1] for i in range(0, len(pairs), 2))
        else:
            stored = bytes(values)
        self.data += stored + bytes(len(stored) % 2)
        self.paint(values)

    def end_of_line(self):
        self.data += b"\0\0"
        self.x, self.y = 0, self.y + 1

    def move(self, right, up):
        self.data += bytes((0, 2, right, up))
        self.x, self.y = self.x + right, self.y + up

    def end(self):
        self.data += b"\0\1"

    def picture(self):
        return [[FOUR[i] for i in row] for row in reversed(self.stored)]


def rle_file(name, rle, bits, compression):
    open(path(name + ".bmp"), "wb").write(
        bmp(windows_info(40, rle.width, len(rle.stored), bits, compression, used=4), bytes(rle.data),
            palette=palette_of(FOUR)))


# Every piece, written as Pillow reads it right: stored runs of even counts
# and no moves or early ends.
for bits, compression in [(8, 1), (4, 2)]:
    rle = RLE(21, 7, bits == 4)
    for row in reversed(indices):
        for x in range(0, 21, 4):
            piece = row[x:x + 4]
            if len(set(piece)) == 1:
                rle.run(len(piece), piece[0] * 17 if bits == 4 else piece[0])
            else:
                rle.stored_pixels(piece)
        rle.end_of_line()
    rle.end()
    rle_file("hand_rle%d" % bits, rle, bits, compression)

# Moves within a row and up, ends of line before the row's end, a run past
# it, stored runs of odd counts, and the end of the picture rows early.
rle = RLE(13, 6, False)
rle.run(5, 1), rle.stored_pixels([2, 3, 1]), rle.run(20, 2), rle.end_of_line()
rle.move(3, 0), rle.run(2, 3), rle.end_of_line()
rle.run(4, 1), rle.move(2, 2)
rle.run(3, 2), rle.stored_pixels([1, 2, 3, 1]), rle.end_of_line()
rle.run(13, 3), rle.end()
rle_file("hand_rle8_escapes", rle, 8, 1)
save_ppm("hand_rle8_escapes", rle.picture())

rle = RLE(13, 6, True)
rle.run(5, 0x12), rle.stored_pixels([3, 2, 1]), rle.stored_pixels([1, 2, 3, 1, 2]), rle.end_of_line()
rle.move(4, 1)
rle.run(9, 0x30), rle.end()
rle_file("hand_rle4_escapes", rle, 4, 2)
save_ppm("hand_rle4_escapes", rle.picture())
