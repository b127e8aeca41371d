# The way back: images made into screen pictures by kavlo.from_indices,
# kavlo.from_rgb and Pillow's save, against `kavlo --to-picture` of the
# same image as a PNG: the picture byte for byte, the pixels moved, the
# refusals' lines; and the picture opened again gives the image's colours.
import io
import os
import re
import sys

import numpy
import pytest
from PIL import Image

import kavlo
import kavlo.pillow  # noqa: F401  (registers the format)
from conftest import in_library_words, run

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import pillow_images  # noqa: E402
from pillow_images import BLACK, EIGHT, FOUR, WHITE, rgb  # noqa: E402

TWO = [BLACK, WHITE]


def indexed(width, height, palette, indices, seed):
    """A palette picture whose palette holds only `palette`."""
    return pillow_images.indexed(width, height, palette, indices, seed, pad=False)


def changed(image, x, y, colour):
    image = image.copy()
    image.putpixel((x, y), colour)
    return image


def with_alpha(image):
    image = image.convert("RGBA")
    image.putalpha(Image.linear_gradient("L").resize(image.size))
    return image


# name, image, mode, nearest
IMAGES = [
    ("rgb4", rgb(21, 7, FOUR, 1), None, False),
    ("rgb2", rgb(19, 5, TWO, 2), None, False),
    ("rgb8_paired", rgb(21, 6, EIGHT, 3, paired=True), None, False),
    ("rgba4", with_alpha(rgb(17, 3, FOUR, 4)), None, False),
    ("fixed4_uses_two", indexed(17, 4, FOUR, [0, 3], 5), None, False),
    ("swapped2", indexed(17, 4, [WHITE, BLACK], [0, 1], 6), None, False),
    ("fixed4_index4", indexed(17, 4, FOUR + [WHITE], [0, 3, 4], 7), None, False),
    ("fixed8_of_256", indexed(18, 3, EIGHT + [(9, 9, 9)] * 248, [0, 5, 7], 8).resize((36, 3), Image.NEAREST),
     None, False),
    ("grey", rgb(19, 5, TWO, 9).convert("L"), None, False),
    ("bilevel", rgb(19, 5, TWO, 10).convert("1"), None, False),
    ("forced8", rgb(20, 3, TWO, 11, paired=True), 8, False),
    ("forced4", rgb(20, 3, TWO, 12), 0, False),
    ("off4", changed(rgb(21, 7, FOUR, 1), 12, 3, (0x80, 0x40, 0xC0)), None, False),
    ("off4_nearest", changed(rgb(21, 7, FOUR, 1), 12, 3, (200, 10, 10)), None, True),
    ("off4_nearest_of_8", changed(rgb(21, 7, FOUR, 1), 12, 3, (0x80, 0x40, 0xC0)), None, True),
    # Yellow, cyan and magenta lie as near to two or three of the 4 colours.
    ("ties_nearest", changed(changed(changed(rgb(9, 2, TWO, 13), 0, 1, (255, 255, 0)), 2, 1, (0, 255, 255)),
                             4, 0, (255, 0, 255)), 0, True),
    ("grey_nearest", Image.linear_gradient("L").resize((16, 4)), None, True),
    ("forced2_red", rgb(20, 3, FOUR, 14), 2, False),
    ("unpaired8", changed(rgb(21, 6, EIGHT, 3, paired=True), 7, 2, (0, 0, 255)), None, False),
    ("unpaired8_nearest", changed(rgb(21, 6, EIGHT, 3, paired=True), 7, 2, (0, 0, 255)), None, True),
    ("too_wide", Image.new("RGB", (32768, 1)), None, False),
]


@pytest.fixture(scope="module")
def made(tmp_path_factory):
    """Each image's PNG and what the program makes of it: its status, its
    line and the screen picture."""
    folder = tmp_path_factory.mktemp("way_back")
    results = {}
    for name, image, mode, nearest in IMAGES:
        png, pic = folder / f"{name}.png", folder / f"{name}.pic"
        image.save(png)
        options = (["--nearest"] if nearest else []) + ([] if mode is None else ["-m", str(mode)])
        # Not --quiet: the last line says how many pixels moved.
        status, _, line = run("--to-picture", *options, str(png), str(pic))
        results[name] = (status, line.replace(f"{png}: ", "image: ", 1),
                         pic.read_bytes() if status == 0 else None)
    return results


def through_functions(image, mode, nearest):
    """The image made by from_indices or from_rgb, from a numpy array."""
    array = numpy.asarray(image)
    if image.mode == "P":
        return kavlo.from_indices(array, image.getpalette(), mode=mode, nearest=nearest)
    if image.mode == "1":  # an array of bools: indices into black and white
        return kavlo.from_indices(array, [BLACK, WHITE], mode=mode, nearest=nearest)
    if image.mode == "L":
        return kavlo.from_indices(array.astype(numpy.int32), [(v, v, v) for v in range(256)],
                                  mode=mode, nearest=nearest)
    return kavlo.from_rgb(array, nearest, mode=mode)


def through_lists(image, mode, nearest):
    """The image made by from_rgb from rows of colour tuples."""
    colours = image.convert("RGB")
    rows = [[colours.getpixel((x, y)) for x in range(image.width)] for y in range(image.height)]
    return kavlo.from_rgb(rows, nearest, mode=mode)


def through_pillow(image, mode, nearest):
    written = io.BytesIO()
    options = {} if mode is None else {"mode": mode}
    image.save(written, "KAVLO", nearest=nearest, **options)
    return kavlo.open(written.getvalue())


WAYS = {"functions": through_functions, "lists": through_lists, "pillow": through_pillow}


@pytest.mark.parametrize("way", WAYS)
@pytest.mark.parametrize("name, image, mode, nearest", IMAGES, ids=[i[0] for i in IMAGES])
def test_the_programs_picture(made, name, image, mode, nearest, way):
    if way == "lists" and (image.mode not in ("RGB", "RGBA") or name == "too_wide"):
        pytest.skip("rows of colours are an RGB image's")
    status, line, expected = made[name]
    if status != 0:
        with pytest.raises(kavlo.Error) as raised:
            WAYS[way](image, mode, nearest)
        assert (raised.value.name, raised.value.message) == ("KAVLO_EIMAGE", in_library_words(line))
        return
    with WAYS[way](image, mode, nearest) as picture:
        written = io.BytesIO()
        picture.save(written, "picture")
        assert written.getvalue() == expected
        if way != "pillow":
            # After "image: " or, when 4 colours were taken for columns
            # that do not pair, after what says so.
            moved = re.match(r"image: (?:[^;]*; )?(\d+) pixels? changed", line)
            assert picture.changed == (int(moved.group(1)) if moved else 0)
        palette = picture.palette
    # Opened again: each pixel is the image's colour, or with nearest the
    # mode's colour nearest to it.
    again = kavlo.open(written.getvalue()).to_array("rgb")
    original = numpy.asarray(image.convert("RGB"))
    if nearest:
        distance = ((original[:, :, None, :].astype(int) - numpy.array(palette)[None, None]) ** 2).sum(-1)
        original = numpy.array(palette, numpy.uint8)[distance.argmin(-1)]
    assert numpy.array_equal(again, original)


@pytest.mark.parametrize("name", ["fixed4_uses_two", "swapped2", "fixed8_of_256"])
def test_indices_kept_or_not(made, name):
    # A palette that begins with the mode's colours keeps its indices; one
    # that does not has its colours looked up.
    image = next(i[1] for i in IMAGES if i[0] == name)
    picture = kavlo.open(made[name][2])
    indices = picture.to_array()
    if name == "swapped2":
        assert numpy.array_equal(indices, 1 - numpy.asarray(image))
    else:
        assert numpy.array_equal(indices, numpy.asarray(image))
    assert picture.colours == {"fixed4_uses_two": 4, "swapped2": 2, "fixed8_of_256": 8}[name]


# name, call, error, words of its message
WRONG_IMAGES = [
    ("rows of two widths", lambda: kavlo.from_indices([b"\0\0", b"\0"], TWO), ValueError, "row 1 is 1 pixels"),
    ("an index past 255", lambda: kavlo.from_indices([[0, 256]], TWO), ValueError, "outside 0 to 255"),
    ("no row", lambda: kavlo.from_indices([], TWO), ValueError, "no pixel"),
    ("an empty palette", lambda: kavlo.from_indices([b"\0"], []), ValueError, "1 to 256 colours"),
    ("a palette of 257 colours", lambda: kavlo.from_indices([b"\0"], [BLACK] * 257), ValueError, "1 to 256"),
    ("a colour of two values", lambda: kavlo.from_indices([b"\0"], [(0, 0)]), ValueError, "colour 0 has 2"),
    ("a colour of floats", lambda: kavlo.from_indices([b"\0"], [(0.5, 0, 0)]), TypeError, "colour 0"),
    ("a flat buffer", lambda: kavlo.from_indices(b"\0\0\0", TWO), ValueError, "2 dimensions, not 1"),
    ("indices of three dimensions", lambda: kavlo.from_indices(numpy.zeros((2, 2, 3), numpy.uint8), TWO),
     ValueError, "2 dimensions, not 3"),
    ("indices of dtype object", lambda: kavlo.from_indices(numpy.array([[0, 1]], object), TWO), TypeError,
     "dtype object"),
    ("indices of dtype float", lambda: kavlo.from_indices(numpy.zeros((2, 2)), TWO), TypeError, "dtype float64"),
    ("indices past 255 in int16", lambda: kavlo.from_indices(numpy.full((2, 2), 300, numpy.int16), TWO),
     ValueError, "row 0 holds a value outside 0 to 255"),
    ("a row of floats", lambda: kavlo.from_indices([[0.5]], TWO), TypeError, "row 0"),
    ("a number for the indices", lambda: kavlo.from_indices(5, TWO), TypeError, "not int"),
    ("pixels of two values", lambda: kavlo.from_rgb(numpy.zeros((2, 2, 2), numpy.uint8)), ValueError,
     "not 2"),
    ("pixels of two dimensions", lambda: kavlo.from_rgb(numpy.zeros((2, 2), numpy.uint8)), ValueError,
     "3 dimensions, not 2"),
    ("pixels of dtype object", lambda: kavlo.from_rgb(numpy.array([[BLACK]], object)), TypeError, "dtype object"),
    ("pixels of dtype datetime", lambda: kavlo.from_rgb(numpy.zeros((1, 1, 3), "datetime64[s]")), TypeError,
     "dtype datetime64[s]"),
    ("negative pixels", lambda: kavlo.from_rgb(numpy.full((1, 1, 3), -1, numpy.int8)), ValueError,
     "outside 0 to 255"),
    ("a pixel of two values", lambda: kavlo.from_rgb([[(0, 0)]]), ValueError, "has 2 values"),
    ("a row of numbers", lambda: kavlo.from_rgb([[0, 0, 0]]), TypeError, "(red, green, blue) tuples"),
    ("a mode that is no mode", lambda: kavlo.from_rgb([[BLACK]], mode=300), ValueError, "300"),
]


@pytest.mark.parametrize("call, error, words", [w[1:] for w in WRONG_IMAGES], ids=[w[0] for w in WRONG_IMAGES])
def test_wrong_images(call, error, words):
    with pytest.raises(error) as raised:
        call()
    assert words in str(raised.value)


def test_a_mode_the_library_refuses_and_the_programs_line(tmp_path):
    png = tmp_path / "in.png"
    Image.new("RGB", (4, 2)).save(png)
    status, _, line = run("--to-picture", "-m", "5", str(png), str(tmp_path / "out.pic"))
    assert status != 0
    with pytest.raises(kavlo.Error) as raised:
        kavlo.from_rgb([[BLACK] * 4] * 2, mode=5)
    assert raised.value.name == "KAVLO_EINVAL"
    assert raised.value.message == in_library_words(line)


def test_the_pixels_may_change_after_making(made):
    # The library reads the pixels again as it makes the rows: the picture
    # keeps its own copy, so a caller's array changed later changes nothing.
    name, image = IMAGES[0][0], IMAGES[0][1]
    array = numpy.array(image)
    picture = kavlo.from_rgb(array)
    array[:] = 0
    written = io.BytesIO()
    picture.save(written, "picture")
    assert written.getvalue() == made[name][2]
