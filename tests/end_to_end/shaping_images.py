# Makes the inputs of the shaping tests in the folder given: images of many
# colours that --fit, --size and --dither scale and dither, each asymmetric
# so that a flip, a transposition or a swapped channel shows, and the
# GNOME background cut kept beside this script (images/README.md).
import math
import os
import random
import shutil
import sys

from PIL import Image, ImageDraw, ImageFilter

folder = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))


def path(name):
    return os.path.join(folder, name)


# Colour ramps along both axes, not the same one.
ramp = Image.new("RGB", (90, 60))
for y in range(60):
    for x in range(90):
        ramp.putpixel((x, y), (x * 255 // 89, y * 255 // 59, (x * y) % 256))
ramp.save(path("gradient.png"))

# A drawing: thick and thin lines, a ring off the centre and a filled
# corner, drawn large and reduced so that its edges are anti-aliased.
big = Image.new("RGB", (280, 180), (250, 245, 230))
draw = ImageDraw.Draw(big)
draw.ellipse((150, 30, 260, 140), outline=(20, 40, 160), width=14)
draw.line((10, 170, 120, 10), fill=(200, 20, 20), width=9)
draw.line((20, 20, 270, 100), fill=(10, 10, 10), width=3)
draw.polygon([(0, 180), (0, 120), (70, 180)], fill=(30, 150, 60))
big.resize((70, 45), Image.LANCZOS).save(path("drawing.png"))

# Something like a photograph: a sky that darkens upwards, a sun with a
# glow right of centre, hills with a texture of noise, all softened.
rand = random.Random(7)
photo = Image.new("RGB", (120, 80))
for y in range(80):
    for x in range(120):
        sky = (90 + y, 140 + y, 230 - y // 2)
        d = math.hypot(x - 80, y - 22)
        glow = max(0.0, 1.0 - d / 30.0)
        r, g, b = (int(c + (255 - c) * glow) for c in sky)
        hill = 50 + 12 * math.sin(x / 9.0) + 6 * math.sin(x / 3.7 + 1)
        if y > hill:
            n = rand.randint(-25, 25)
            r, g, b = 60 + n + (y - 50), 110 + n, 40 + n // 2
        photo.putpixel((x, y), tuple(max(0, min(255, c)) for c in (r, g, b)))
photo.filter(ImageFilter.GaussianBlur(0.7)).save(path("photo.png"))

# An indexed image of 16 colours, whose indices the held source maps.
indexed = photo.resize((40, 30), Image.BILINEAR).quantize(16, dither=Image.Dither.NONE)
indexed.save(path("indexed.png"))

# A black and white drawing of square pixels, which scaling by the nearest
# pixel keeps in its two colours.
mono = Image.new("RGB", (12, 7), (255, 255, 255))
for x, y in [(0, 0), (3, 1), (4, 1), (11, 6), (7, 3), (2, 5)]:
    mono.putpixel((x, y), (0, 0, 0))
mono.save(path("mono.png"))

shutil.copy(os.path.join(here, "images", "adwaita.png"), path("adwaita.png"))
