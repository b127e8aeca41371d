# The C tests' independent PNG reader and writer, through Pillow.
#
#   pillow.py decode IN.png PREFIX
#       writes PREFIX.idx (a byte per pixel: its palette index, top row
#       first), PREFIX.rgb (three bytes per pixel: red, green, blue) and
#       PREFIX.pal (the palette's entries as red, green, blue); the PNG must
#       be a palette image.
#   pillow.py encode WIDTH HEIGHT LAYOUT PIXELS PALETTE OUT.png
#       writes the image whose rows are in the file PIXELS (LAYOUT indices: a
#       byte per pixel, PALETTE a file of red, green, blue entries; rgb or
#       rgba: three or four bytes per pixel, PALETTE "-") as a PNG: a
#       palette image of exactly those entries, or an RGB or RGBA image.
import sys

from PIL import Image


def decode(path, prefix):
    image = Image.open(path)
    if image.mode != "P":
        sys.exit(f"{path}: a {image.mode} image, not a palette image")
    mode, palette = image.palette.getdata()
    if mode != "RGB":
        sys.exit(f"{path}: a palette of {mode}")
    with open(prefix + ".idx", "wb") as f:
        f.write(image.tobytes())
    with open(prefix + ".rgb", "wb") as f:
        f.write(image.convert("RGB").tobytes())
    with open(prefix + ".pal", "wb") as f:
        f.write(bytes(palette))


def encode(width, height, layout, pixels_path, palette_path, out):
    with open(pixels_path, "rb") as f:
        pixels = f.read()
    size = (int(width), int(height))
    if layout == "indices":
        image = Image.frombytes("P", size, pixels)
        with open(palette_path, "rb") as f:
            palette = f.read()
        image.putpalette(palette)  # exactly these entries, no more
    elif layout in ("rgb", "rgba"):
        image = Image.frombytes(layout.upper(), size, pixels)
    else:
        sys.exit(f"unknown layout {layout}")
    image.save(out)
    if layout == "indices":
        written = Image.open(out).palette.getdata()[1]
        if bytes(written) != palette:
            sys.exit(f"{out}: Pillow wrote {len(written) // 3} palette entries, not {len(palette) // 3}")


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "decode":
        decode(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 8 and sys.argv[1] == "encode":
        encode(*sys.argv[2:])
    else:
        sys.exit("usage: pillow.py decode IN.png PREFIX | encode WIDTH HEIGHT LAYOUT PIXELS PALETTE OUT.png")
