#!/usr/bin/python3
"""The Pillow peer: reads a screen picture with numpy and saves it with Pillow.

Usage: pillow_save.py FORMAT IN.pic OUT, FORMAT one of gif pcx png bmp
tiff-none tiff-packbits tiff-lzw. The picture becomes a palette image of its
2, 4 or 8 colours, as a user would do it with these libraries.
"""
import sys

import numpy as np
from PIL import Image

PALETTES = {
    2: [0, 0, 0, 255, 255, 255],
    4: [0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255],
    8: [c for v in range(8) for c in (255 * (v & 1), 255 * (v >> 1 & 1), 255 * (v >> 2 & 1))],
}
SAVE = {
    "gif": ("GIF", {}), "pcx": ("PCX", {}), "png": ("PNG", {}), "bmp": ("BMP", {}),
    "tiff-none": ("TIFF", {"compression": "raw"}),
    "tiff-packbits": ("TIFF", {"compression": "packbits"}),
    "tiff-lzw": ("TIFF", {"compression": "tiff_lzw"}),
}


def read_picture(path):
    data = np.fromfile(path, dtype=np.uint8)
    assert data[0] == 0x4A and data[1] == 0xFC, "a picture with a header"
    width, height, line = (int(data[i]) << 8 | int(data[i + 1]) for i in (2, 4, 6))
    colours = {0: 4, 2: 2, 8: 8}[int(data[8])]
    rows = data[10:10 + height * line].reshape(height, line)
    if colours == 2:
        return np.unpackbits(rows, axis=1)[:, :width], colours
    groups = (width + 7) // 8
    a = np.unpackbits(rows[:, 0:2 * groups:2], axis=1)
    b = np.unpackbits(rows[:, 1:2 * groups:2], axis=1)
    if colours == 4:
        return (2 * a + b)[:, :width], colours
    a = a.reshape(height, -1, 2)
    b = b.reshape(height, -1, 2)
    stored = b[:, :, 0] + 2 * a[:, :, 0] + 4 * b[:, :, 1]
    return np.repeat(stored, 2, axis=1)[:, :width], colours


def main():
    kind, source, target = sys.argv[1:4]
    values, colours = read_picture(source)
    image = Image.fromarray(values.astype(np.uint8), "P")
    image.putpalette(PALETTES[colours])
    file_format, options = SAVE[kind]
    image.save(target, file_format, **options)


if __name__ == "__main__":
    main()
