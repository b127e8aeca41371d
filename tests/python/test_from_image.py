# kavlo.from_image against `kavlo --to-picture` with the same options: the
# screen picture byte for byte, for image files the library reads (PNG,
# JPEG, WebP) and Pillow images (RGB, RGBA, P, L), through every dither,
# fitting and exact sizes; the arguments refused in the module's words, and
# the images refused with the program's line.
import io
import os
import re
import sys

import pytest
from PIL import Image

import kavlo
from conftest import in_library_words, run

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pillow_images import FOUR, photo, rgb  # noqa: E402

PHOTO = photo(37, 23, 1)


def with_alpha(image):
    image = image.convert("RGBA")
    image.putalpha(Image.linear_gradient("L").resize(image.size))
    return image


# The files the program reads, written by Pillow.
FILES = {
    "photo.png": lambda path: PHOTO.save(path),
    "photo.jpg": lambda path: PHOTO.save(path, quality=80),
    "photo.webp": lambda path: PHOTO.save(path, quality=80),
    "alpha.png": lambda path: with_alpha(PHOTO).save(path),
    "sixteen.png": lambda path: PHOTO.quantize(16).save(path),
    "grey.png": lambda path: PHOTO.convert("L").save(path),
}

# name, the file, and what from_image is given: the file's path, or the
# Pillow image Pillow opens it as.
INPUTS = [
    ("png_path", "photo.png", "path"),
    ("jpeg_path", "photo.jpg", "path"),
    ("webp_path", "photo.webp", "path"),
    ("rgb_pillow", "photo.png", "pillow"),
    ("rgba_pillow", "alpha.png", "pillow"),
    ("p_pillow", "sixteen.png", "pillow"),
    ("l_pillow", "grey.png", "pillow"),
]

# name, from_image's keywords, the program's options.
OPTIONS = [
    ("floyd_steinberg", dict(dither="floyd-steinberg"), ["--dither"]),
    ("atkinson", dict(dither="atkinson"), ["--dither=atkinson"]),
    ("ordered", dict(dither="ordered"), ["--dither=ordered"]),
    ("none", dict(dither="none"), ["--dither=none"]),
    ("fit_512x256", dict(fit=(512, 256), dither="floyd-steinberg"), ["--fit=512x256", "--dither=floyd-steinberg"]),
    ("fit_smaller_8", dict(mode=8, fit=(30, 12), dither="atkinson"), ["-m", "8", "--fit=30x12", "--dither=atkinson"]),
    ("size_smooth", dict(size=(64, 20), smooth=True, dither="ordered"),
     ["--size=64x20", "--smooth", "--dither=ordered"]),
    ("size_8_nearest", dict(mode=8, size=(41, 30), nearest=True), ["-m", "8", "--size=41x30", "--nearest"]),
    ("fit_4_nearest", dict(mode=0, fit=(80, 80), nearest=True), ["-m", "0", "--fit=80x80", "--nearest"]),
]


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    path = tmp_path_factory.mktemp("from_image")
    for name, save in FILES.items():
        save(str(path / name))
    return path


def program(folder, file, options):
    """The program's status, last line and screen picture for `file`."""
    out = folder / "program.pic"
    if out.exists():
        out.unlink()
    # Not --quiet: the last line says how many pixels moved.
    status, _, line = run("--to-picture", *options, str(folder / file), str(out))
    return status, line, out.read_bytes() if status == 0 else None


def given(folder, file, kind):
    if kind == "path":
        return str(folder / file)
    image = Image.open(folder / file)
    image.load()
    return image


def saved(picture):
    written = io.BytesIO()
    picture.save(written, "picture")
    return written.getvalue()


@pytest.mark.parametrize("option_name, keywords, options", OPTIONS, ids=[o[0] for o in OPTIONS])
@pytest.mark.parametrize("input_name, file, kind", INPUTS, ids=[i[0] for i in INPUTS])
def test_the_programs_picture(folder, input_name, file, kind, option_name, keywords, options):
    status, line, expected = program(folder, file, options)
    assert status == 0, line
    with kavlo.from_image(given(folder, file, kind), **keywords) as picture:
        assert saved(picture) == expected
        # Once the picture is made, the count the program gives; a second
        # saving (and a file's rows, read again) gives the same bytes.
        moved = re.search(r"(\d+) pixels? changed", line)
        assert picture.changed == (int(moved.group(1)) if moved else 0)
        assert saved(picture) == expected
        shown = kavlo.open(expected)
        assert (picture.width, picture.height, picture.mode) == (shown.width, shown.height, shown.mode)
        assert b"".join(picture.rows()) == b"".join(shown.rows())


def test_a_file_object_and_bytes_as_the_path(folder):
    # The file's bytes, given any way, make one picture; a file object is
    # read from its position.
    path = folder / "photo.jpg"
    expected = saved(kavlo.from_image(path, fit=(50, 50), dither="atkinson"))
    data = path.read_bytes()
    with open(path, "rb") as f:
        assert saved(kavlo.from_image(f, fit=(50, 50), dither="atkinson")) == expected
    assert saved(kavlo.from_image(data, fit=(50, 50), dither="atkinson")) == expected
    assert saved(kavlo.from_image(bytearray(data), fit=(50, 50), dither="atkinson")) == expected
    after = io.BytesIO(b"junk" + data)
    after.read(4)
    assert saved(kavlo.from_image(after, fit=(50, 50), dither="atkinson")) == expected


WRONG = [
    ("fit and size", dict(fit=(10, 10), size=(10, 10)), ValueError, "fit and size"),
    ("a fit of 0", dict(fit=(0, 10)), ValueError, "fit=(0, 10)"),
    ("a size past the largest", dict(size=(32768, 10)), ValueError, "size=(32768, 10)"),
    ("a fit of one value", dict(fit=(10,)), TypeError, "fit must be"),
    ("a fit as text", dict(fit="512x256"), TypeError, "fit must be"),
    ("a size of floats", dict(size=(10.0, 5.0)), TypeError, "size must be"),
    ("a fit of bools", dict(fit=(True, True)), TypeError, "fit must be"),
    ("smooth alone", dict(smooth=True), ValueError, "smooth=True needs fit or size"),
    ("a dither unknown", dict(dither="bayer"), ValueError, "dither 'bayer'"),
    ("a dither as a bool", dict(dither=True), TypeError, "dither must be"),
    ("a mode as text", dict(mode="8"), TypeError, "mode must be"),
    ("a mode past a byte", dict(mode=300), ValueError, "mode 300"),
]


@pytest.mark.parametrize("keywords, error, words", [w[1:] for w in WRONG], ids=[w[0] for w in WRONG])
def test_wrong_arguments(folder, keywords, error, words):
    with pytest.raises(error) as raised:
        kavlo.from_image(str(folder / "photo.png"), **keywords)
    assert words in str(raised.value)


WRONG_IMAGES = [
    ("a number", 42, TypeError),
    ("an empty Pillow image", Image.new("RGB", (0, 3)), ValueError),
    ("a Pillow image of 16 bits", Image.new("I;16", (4, 3)), ValueError),
    ("a text file object", io.StringIO("not bytes"), TypeError),
]


@pytest.mark.parametrize("image, error", [w[1:] for w in WRONG_IMAGES], ids=[w[0] for w in WRONG_IMAGES])
def test_wrong_images(image, error):
    with pytest.raises(error):
        kavlo.from_image(image)


@pytest.mark.parametrize("name, error", [("nothing.png", FileNotFoundError), (".", IsADirectoryError)])
def test_a_path_that_is_no_file(folder, name, error):
    with pytest.raises(error):
        kavlo.from_image(str(folder / name))


# name, the file's bytes or a Pillow image, from_image's keywords, the
# program's options.
REFUSED = [
    ("not an image", b"just some text\n", {}, []),
    ("colours outside the mode", rgb(9, 4, FOUR + [(128, 64, 192)], 2), {"mode": 0}, ["-m", "0"]),
]


@pytest.mark.parametrize("content, keywords, options", [r[1:] for r in REFUSED], ids=[r[0] for r in REFUSED])
def test_refused_with_the_programs_line(folder, content, keywords, options):
    # A path is named as the program names it, the rest of the line in the
    # library's words for the settings.
    path = folder / "refused.png"
    if isinstance(content, bytes):
        path.write_bytes(content)
    else:
        content.save(path)
    status, line, _ = program(folder, "refused.png", options)
    assert status != 0
    with pytest.raises(kavlo.Error) as raised:
        kavlo.from_image(str(path), **keywords)
    assert raised.value.message == in_library_words(line)
    if not isinstance(content, bytes):
        # The same pixels as a Pillow image: the library calls them "image".
        with pytest.raises(kavlo.Error) as raised:
            kavlo.from_image(content, **keywords)
        assert raised.value.message == in_library_words(line.replace(f"{path}: ", "image: ", 1))
