# Reading pictures: kavlo.info and a picture's facts against `kavlo --info`,
# its rows and palette against the program's PNG as Pillow decodes it, in
# every way a picture reaches kavlo.open; refusals against the program's
# lines; readings of the rows again.
import io
import json
import os

import numpy
import pytest
from PIL import Image

import kavlo
from conftest import (CASES, REFUSED, SOURCE_KINDS, as_library_line, in_library_words, pipe_reader,
                      program_output, run, source)


def ids(cases):
    return [case.name for case in cases]


@pytest.mark.parametrize("kind", SOURCE_KINDS)
@pytest.mark.parametrize("case", CASES, ids=ids(CASES))
def test_info_is_the_programs_line(folder, info_line, case, kind):
    expected = info_line(case)
    if kind != "path":
        expected["name"] = None  # as the program names its standard input
        if "error" in expected:
            expected["error"] = as_library_line(expected["error"], case.path)
    assert kavlo.info(source(case, kind), case.mode) == expected


@pytest.mark.parametrize("kind", SOURCE_KINDS)
@pytest.mark.parametrize("case", CASES, ids=ids(CASES))
def test_rows_and_palette_are_the_programs_png(folder, info_line, tmp_path, case, kind):
    png, status, _ = program_output(case, "-p", tmp_path)
    decoded = Image.open(io.BytesIO(png))
    assert decoded.mode == "P"
    palette = decoded.getpalette()
    facts = info_line(case)
    with kavlo.open(source(case, kind), case.mode, allow_short=True) as picture:
        assert (picture.width, picture.height, picture.colours, picture.mode, picture.header,
                picture.bytes_per_line, picture.picture_bytes) == \
               (facts["width"], facts["height"], facts["colours"], facts["mode"], facts["header"],
                facts["bytesPerLine"], facts["pictureBytes"])
        assert picture.palette == [tuple(palette[i:i + 3]) for i in range(0, len(palette), 3)]
        if kind == "pipe" and picture.header:
            assert picture.missing is None and picture.file_bytes is None
        rows = list(picture.rows())
        # A stream's shortfall is known once its rows are read.
        assert picture.missing == facts["missing"]
        assert b"".join(rows) == decoded.tobytes()
        assert len(rows) == picture.height and {len(row) for row in rows} == {picture.width}
        if kind != "pipe" or not picture.header:
            array = picture.to_array()
            assert array.shape == (picture.height, picture.width) and array.dtype == numpy.uint8
            assert array.tobytes() == decoded.tobytes()
            assert b"".join(picture.rows("rgb")) == decoded.convert("RGB").tobytes()
            assert picture.to_array("rgba").tobytes() == decoded.convert("RGBA").tobytes()
    assert status == (1 if facts["missing"] and facts["header"] else 0)


@pytest.mark.parametrize("case", [c for c in CASES if c.whole], ids=ids(c for c in CASES if c.whole))
def test_stored_rows_are_the_files(folder, case):
    with kavlo.open(case.path) as picture:
        assert b"".join(picture.rows("stored")) == case.data[10:]
        assert picture.to_array("stored").tobytes() == case.data[10:]


@pytest.mark.parametrize("kind", SOURCE_KINDS)
def test_a_short_picture_says_so_after_its_rows(folder, tmp_path, kind):
    case = next(c for c in CASES if c.name == "short")
    png, status, line = program_output(case, "-p", tmp_path)
    assert status == 1
    # A file object is named by its name, as a path is.
    expected = line if kind in ("path", "file") else as_library_line(line, case.path)
    whole = Image.open(io.BytesIO(png)).tobytes()
    with kavlo.open(source(case, kind)) as picture:
        rows = []
        with pytest.raises(kavlo.Error) as raised:
            for row in picture.rows():
                rows.append(row)
        # Every row came, as the program converts them, before the error.
        assert b"".join(rows) == whole
        assert (raised.value.status, raised.value.name, raised.value.message) == \
               (-7, "KAVLO_ETRUNCATED", expected)
        assert str(raised.value) == expected and isinstance(raised.value, OSError)
        assert picture.missing == 10 + 32768 - len(case.data)
        if kind != "pipe":
            with pytest.raises(kavlo.Error, match="input ends 31778 bytes"):
                picture.to_array()


@pytest.mark.parametrize("kind", SOURCE_KINDS)
@pytest.mark.parametrize("name, data, mode, status", REFUSED, ids=[r[0] for r in REFUSED])
def test_refusals_are_the_programs_lines(tmp_path, name, data, mode, status, kind):
    path = tmp_path / f"{name}.in"
    path.write_bytes(data)
    code, _, line = run(*([] if mode is None else ["-m", str(mode)]), "-p", str(path), str(tmp_path / "out.png"))
    assert code == 1
    given = {"path": str(path), "bytes": data, "file": open(path, "rb"), "pipe": pipe_reader(data)}[kind]
    with pytest.raises(kavlo.Error) as raised:
        kavlo.open(given, mode)
    assert raised.value.name == status
    line = in_library_words(line)
    assert raised.value.message == (line if kind in ("path", "file") else as_library_line(line, str(path)))
    _, out, _ = run("--info", *([] if mode is None else ["-m", str(mode)]), str(path))
    if kind == "path":
        facts = json.loads(out)
        facts["error"] = in_library_words(facts["error"])
        assert kavlo.info(given, mode) == facts
    assert not (tmp_path / "out.png").exists()


def test_a_file_that_cannot_be_opened(tmp_path):
    missing = tmp_path / "no such.pic"
    with pytest.raises(FileNotFoundError):
        kavlo.open(missing)
    with pytest.raises(IsADirectoryError):
        kavlo.open(tmp_path)
    for path in (missing, tmp_path):
        _, out, _ = run("--info", str(path))
        assert kavlo.info(path) == json.loads(out)


def test_a_name_with_control_and_foreign_bytes(tmp_path):
    # The program shows control bytes as \xHH and writes bytes that are not
    # UTF-8 as surrogate escapes, as os.fsdecode holds them.
    path = tmp_path / os.fsdecode(b"bad\x01name\xff.pic")
    path.write_bytes(b"\x4a\xfc\x00\x10\x00\x02\x00\x04\x05\x00")
    _, out, _ = run("--info", str(path))
    facts = json.loads(out)
    assert kavlo.info(path) == facts
    assert facts["name"] == str(path) and facts["error"] == "colour mode 5 is not 0, 2 or 8"
    # The conversion's line names the file, with the escapes.
    _, _, line = run("-x", str(path), str(tmp_path / "out.pcx"))
    assert "\\x01" in line and "\udcff" in line
    with pytest.raises(kavlo.Error) as raised:
        kavlo.open(path)
    assert raised.value.message == line


@pytest.mark.parametrize("kind", ["path", "bytes", "file"])
def test_rows_again_after_any_use(folder, kind):
    case = next(c for c in CASES if c.name == "four_13")
    with kavlo.open(source(case, kind)) as picture:
        first = list(picture.rows())
        assert list(picture.rows()) == first
        picture.save(io.BytesIO(), "bmp")  # bottom first
        assert picture.to_array().tobytes() == b"".join(first)
        half = picture.rows()
        assert next(half) == first[0]
        assert list(picture.rows()) == first
        # The reading begun first is stale now.
        with pytest.raises(RuntimeError):
            next(half)


def test_a_pipe_gives_its_rows_once_but_a_dump_any_number_of_times(folder):
    picture = kavlo.open(pipe_reader(CASES[1].data))
    list(picture.rows())
    with pytest.raises(kavlo.Error) as raised:
        list(picture.rows())
    assert raised.value.name == "KAVLO_ESTATE"
    assert raised.value.message == "input: its rows have been read already, and it cannot be read again"
    dump = next(c for c in CASES if c.name == "dump_m8")
    with kavlo.open(pipe_reader(dump.data), 8) as picture:
        assert list(picture.rows()) == list(picture.rows())


class FailingReader(io.RawIOBase):
    """Gives `good` bytes, then fails."""

    def __init__(self, data, good):
        self.data, self.good = data, good

    def readable(self):
        return True

    def readinto(self, buffer):
        if self.good == 0:
            raise OSError(5, "the disk is gone")
        n = min(len(buffer), self.good, len(self.data))
        buffer[:n] = self.data[:n]
        self.data, self.good = self.data[n:], self.good - n
        return n


def test_a_failing_file_object(folder):
    with pytest.raises(kavlo.Error) as raised:
        kavlo.open(FailingReader(CASES[0].data, 4))
    assert raised.value.name == "KAVLO_EREAD"
    assert isinstance(raised.value.__cause__, OSError) and "the disk is gone" in str(raised.value.__cause__)
    picture = kavlo.open(FailingReader(CASES[0].data, 5000))
    with pytest.raises(kavlo.Error) as raised:
        list(picture.rows())
    assert raised.value.name == "KAVLO_EREAD"


WRONG_ARGUMENTS = [
    ("a number as the source", lambda: kavlo.open(3.5), TypeError),
    ("a mode that is text", lambda: kavlo.open(CASES[0].data, "2"), TypeError),
    ("a mode below 0", lambda: kavlo.open(CASES[0].data, -1), ValueError),
    ("a mode above 255", lambda: kavlo.open(CASES[0].data, 256), ValueError),
    ("an unknown layout", lambda: list(kavlo.open(CASES[0].data).rows("grey")), ValueError),
    ("a closed picture", lambda: _closed().to_array(), ValueError),
    ("a text stream", lambda: kavlo.open(io.StringIO("abc")), TypeError),
    ("a file opened as text", lambda: kavlo.open(io.TextIOWrapper(io.BytesIO(CASES[0].data))), TypeError),
    ("a read() that gives str", lambda: kavlo.open(TextReader("\x4a\xfc" + "x" * 40)), TypeError),
    ("info of a text stream", lambda: kavlo.info(io.StringIO("abc")), TypeError),
    ("a memoryview of objects", lambda: kavlo.open(memoryview(numpy.array([1] * 300, object))), TypeError),
]


class TextReader:
    """Not a file object of io's, and its read() gives str."""

    def __init__(self, text):
        self.text = text

    def read(self, size):
        taken, self.text = self.text[:size], self.text[size:]
        return taken


def _closed():
    picture = kavlo.open(CASES[0].data)
    picture.close()
    return picture


@pytest.mark.parametrize("call, error", [w[1:] for w in WRONG_ARGUMENTS], ids=[w[0] for w in WRONG_ARGUMENTS])
def test_wrong_arguments(call, error):
    with pytest.raises(error):
        call()


def test_a_file_objects_text_name_names_it_in_messages(folder):
    short = next(c for c in CASES if c.name == "short")
    named = io.BytesIO(short.data)
    named.name = "pics/short one.pic"
    with kavlo.open(named) as picture:
        with pytest.raises(kavlo.Error) as raised:
            list(picture.rows())
    assert raised.value.message == "pics/short one.pic: input ends 31778 bytes before the end of the picture"
    refused = io.BytesIO(b"\x89PNG\r\n\x1a\n" + bytes(30))
    refused.name = "photo.pic"
    with pytest.raises(kavlo.Error) as raised:
        kavlo.open(refused)
    assert raised.value.message == "photo.pic: is a PNG file, not a screen picture"
    # A name that is not a text (a descriptor's number) names nothing.
    numbered = io.BytesIO(short.data)
    numbered.name = 7
    with kavlo.open(numbered) as picture:
        with pytest.raises(kavlo.Error) as raised:
            list(picture.rows())
    assert raised.value.message.startswith("input: input ends ")
