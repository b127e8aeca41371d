# Small images made by Pillow for the way-back tests of the program, the
# Python package and the browser page: random pictures of a few colours,
# asymmetric so that a flip or a swapped channel shows.
import random

from PIL import Image

BLACK, WHITE = (0, 0, 0), (255, 255, 255)
FOUR = [BLACK, (255, 0, 0), (0, 255, 0), WHITE]
EIGHT = [(255 * (v & 1), 255 * (v >> 1 & 1), 255 * (v >> 2 & 1)) for v in range(8)]


def rgb(width, height, colours, seed, paired=False):
    """A random RGB picture of `colours`; with `paired`, columns 2k and 2k + 1 equal."""
    rand = random.Random(seed)
    image = Image.new("RGB", (width, height))
    for y in range(height):
        for x in range(0, width, 2 if paired else 1):
            colour = rand.choice(colours)
            image.putpixel((x, y), colour)
            if paired and x + 1 < width:
                image.putpixel((x + 1, y), colour)
    return image


def indexed(width, height, palette, indices, seed, pad=True):
    """A palette picture whose pixels take the given indices at random; with
    `pad` its palette is filled up to 256 entries with black, without it the
    palette holds only `palette`."""
    rand = random.Random(seed)
    image = Image.new("P", (width, height))
    flat = [v for colour in palette for v in colour]
    image.putpalette(flat + [0] * (768 - len(flat)) if pad else flat)
    image.putdata([rand.choice(indices) for _ in range(width * height)])
    return image


def photo(width, height, seed):
    """A photograph's stand-in: smooth gradients of every hue with a little
    noise, so that no two neighbours need be one colour and scaling and
    dithering have something to do."""
    rand = random.Random(seed)
    image = Image.new("RGB", (width, height))
    image.putdata([(255 * x // max(1, width - 1), 255 * y // max(1, height - 1),
                    max(0, min(255, 128 + (x - y) * 4 + rand.randint(-24, 24))))
                   for y in range(height) for x in range(width)])
    return image
