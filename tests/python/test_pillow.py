# Pillow with kavlo.pillow: Image.open's pixels and palette against the
# program's PNG decoded by Pillow, pictures cut short, what it leaves to
# other formats, the registrations, and saving and opening again.
import io
import os

import pytest
from PIL import Image, ImageFile, ImageShow, UnidentifiedImageError

import kavlo
import kavlo.pillow
from conftest import CASES, as_library_line, header, pipe_reader, program_output

HEADERED = [case for case in CASES if case.data[:2] == b"\x4a\xfc" and case.name != "header_only"]


@pytest.mark.parametrize("kind", ["path", "file", "pipe"])
@pytest.mark.parametrize("case", HEADERED, ids=[c.name for c in HEADERED])
def test_open_is_the_programs_png(folder, tmp_path, monkeypatch, case, kind):
    png, status, line = program_output(case, "-p", tmp_path)
    expected = Image.open(io.BytesIO(png))
    given = {"path": case.path, "file": open(case.path, "rb"), "pipe": pipe_reader(case.data)}[kind]
    image = Image.open(given)
    assert (image.format, image.mode, image.size) == ("KAVLO", "P", expected.size)
    assert image.get_format_mimetype() == "image/x-kavlo-picture"
    if status == 0:
        assert image.tobytes() == expected.tobytes()
        assert image.getpalette() == expected.getpalette()
        return
    # Cut short: an error, as Pillow's own formats give, unless truncated
    # images are allowed; then the picture as the program converts it.
    with pytest.raises(kavlo.Error) as raised:
        image.load()
    assert raised.value.name == "KAVLO_ETRUNCATED"
    # Pillow opens a path as a file object, which is named by its name.
    assert raised.value.message == (line if kind in ("path", "file") else as_library_line(line, case.path))
    monkeypatch.setattr(ImageFile, "LOAD_TRUNCATED_IMAGES", True)
    given = {"path": case.path, "file": open(case.path, "rb"), "pipe": pipe_reader(case.data)}[kind]
    image = Image.open(given)
    assert image.tobytes() == expected.tobytes()
    assert image.getpalette() == expected.getpalette()


@pytest.mark.parametrize("name, data", [
    ("a dump", bytes(128 * 4)),
    ("mode byte 5", header(16, 2, 4, 5) + bytes(8)),
    ("the magic and mode 0, but too few bytes per line", header(16, 2, 1, 0) + bytes(2)),
    ("the magic alone", b"\x4a\xfc\x00\x01"),
])
def test_what_it_leaves_to_others(tmp_path, name, data):
    path = tmp_path / "x.pic"
    path.write_bytes(data)
    with pytest.raises(UnidentifiedImageError):
        Image.open(path)


@pytest.mark.parametrize("case", [c for c in CASES if c.mode is not None or c.name == "dump"],
                         ids=[c.name for c in CASES if c.mode is not None or c.name == "dump"])
def test_a_dump_through_to_pillow(folder, tmp_path, case):
    png, _, _ = program_output(case, "-p", tmp_path)
    expected = Image.open(io.BytesIO(png))
    image = kavlo.open(case.path, case.mode).to_pillow()
    assert image.mode == "P" and image.size == expected.size
    assert image.getpalette() == expected.getpalette()
    assert image.tobytes() == expected.tobytes()


def test_the_registrations():
    assert Image.registered_extensions()[".pic"] == "KAVLO"
    assert Image.MIME["KAVLO"] == "image/x-kavlo-picture"
    assert "KAVLO" in Image.SAVE and "KAVLO" in Image.OPEN


@pytest.mark.parametrize("case", [c for c in CASES if c.whole], ids=[c.name for c in CASES if c.whole])
def test_save_then_open_gives_the_same_indices(folder, tmp_path, case):
    image = Image.open(case.path)
    out = tmp_path / "again.pic"
    image.save(out)
    again = Image.open(out)
    assert again.tobytes() == image.tobytes() and again.getpalette() == image.getpalette()
    # Its own least bytes per line, or the original's when that was least.
    assert kavlo.open(out).bytes_per_line <= kavlo.open(case.path).bytes_per_line


@pytest.mark.parametrize("mode", ["I", "CMYK", "LA"])
def test_modes_it_cannot_save(tmp_path, mode):
    out = tmp_path / "x.pic"
    with pytest.raises(OSError, match=f"cannot write mode {mode}"):
        Image.new(mode, (4, 2)).save(out)
    assert not out.exists()


def test_a_refused_image_leaves_no_file(tmp_path):
    out = tmp_path / "x.pic"
    image = Image.new("RGB", (4, 2), (1, 2, 3))
    with pytest.raises(kavlo.Error, match="colour #010203 at 0,0 is not one of the 8 colours"):
        image.save(out)
    assert not out.exists()
    image.save(out, nearest=True)
    assert Image.open(out).convert("RGB").getpixel((0, 0)) == (0, 0, 0)


class PngViewer(ImageShow.Viewer):
    """Saves as Pillow's viewers on Unix do for Image.show."""
    format = "PNG"
    options = {"compress_level": 1, "save_all": True}


@pytest.mark.parametrize("case", HEADERED[:3], ids=[c.name for c in HEADERED[:3]])
def test_what_show_hands_a_viewer(folder, tmp_path, case):
    png, _, _ = program_output(case, "-p", tmp_path)
    shown = PngViewer().save_image(Image.open(case.path))
    try:
        with Image.open(shown) as image:
            assert image.convert("RGB").tobytes() == Image.open(io.BytesIO(png)).convert("RGB").tobytes()
    finally:
        os.remove(shown)
