# Saving: every format and TIFF compression, with and without the texts,
# byte for byte as the program writes them; into paths, file objects and
# pipes; a picture cut short written whole and reported; failed writes.
import errno
import io
import os
import subprocess
import sys

import pytest

import kavlo
from conftest import CASES, PipeWriter, as_library_line, header, noise, pipe_reader, program_output, source

# format, compression, the program's option
FORMATS = [
    ("pcx", None, "-x"),
    ("bmp", None, "-b"),
    ("gif", None, "-g"),
    ("png", None, "-p"),
    ("eps", None, "-s"),
    ("tiff", None, "-t"),
    ("tiff", "lzw", "-t"),
    ("tiff", "packbits", "-Tp"),
    ("tiff", "none", "-Tn"),
]


@pytest.mark.parametrize("texts", [True, False], ids=["texts", "no-text"])
@pytest.mark.parametrize("format, compression, option", FORMATS, ids=[f[2] + (f[1] or "") for f in FORMATS])
@pytest.mark.parametrize("case", CASES, ids=[c.name for c in CASES])
def test_save_is_the_programs_file(folder, tmp_path, case, format, compression, option, texts):
    expected, status, line = program_output(case, option, tmp_path, texts)
    out = tmp_path / "out"
    picture = kavlo.open(case.path, case.mode)
    if status == 0:
        picture.save(out, format, texts=texts, compression=compression)
    else:
        # The program writes the file whole and fails; so does save.
        with pytest.raises(kavlo.Error) as raised:
            picture.save(out, format, texts=texts, compression=compression)
        assert raised.value.message == line
        assert raised.value.name == "KAVLO_ETRUNCATED"
    assert out.read_bytes() == expected
    # allow_short: the same file, and no error.
    with kavlo.open(case.data, case.mode, allow_short=True) as picture:
        written = io.BytesIO()
        picture.save(written, format.upper(), texts=texts, compression=compression)
        assert written.getvalue() == expected


@pytest.mark.parametrize("case", CASES, ids=[c.name for c in CASES])
def test_the_screen_picture_itself(folder, case):
    # A picture with the header comes back as its file; any picture comes
    # back with the same rows, a dump with a header of its own.
    with kavlo.open(case.path, case.mode, allow_short=True) as picture:
        written = io.BytesIO()
        picture.save(written, "picture")
        rows = list(picture.rows())
    if case.whole:
        assert written.getvalue() == case.data
    again = kavlo.open(written.getvalue())
    assert again.header and (again.width, again.height, again.colours) == (picture.width, picture.height, picture.colours)
    assert list(again.rows()) == rows and again.missing == 0


@pytest.mark.parametrize("target", ["str", "pathlib", "bytesio", "pipe", "extension"])
@pytest.mark.parametrize("kind", ["path", "bytes", "pipe"])
def test_targets_and_sources(folder, tmp_path, target, kind):
    case = next(c for c in CASES if c.name == "eight_29")
    expected, _, _ = program_output(case, "-Tp", tmp_path)
    picture = kavlo.open(source(case, kind))
    if target in ("str", "pathlib"):
        out = tmp_path / "out.bin"
        picture.save(str(out) if target == "str" else out, "tiff", compression="packbits")
        got = out.read_bytes()
    elif target == "extension":
        out = tmp_path / "out.TIF"
        picture.save(out, compression="packbits")
        got = out.read_bytes()
    elif target == "bytesio":
        written = io.BytesIO(b"kept")
        written.seek(4)
        picture.save(written, "tiff", compression="packbits")
        got = written.getvalue()[4:]
        assert written.getvalue()[:4] == b"kept"
    else:
        writer = PipeWriter()
        picture.save(writer, "tiff", compression="packbits")
        got = writer.result()
    assert got == expected


@pytest.mark.parametrize("extension, option", [(".pcx", "-x"), (".bmp", "-b"), (".gif", "-g"), (".png", "-p"),
                                               (".eps", "-s"), (".tif", "-t"), (".tiff", "-t")])
def test_the_extension_chooses_the_format(folder, tmp_path, extension, option):
    case = CASES[0]
    expected, _, _ = program_output(case, option, tmp_path)
    out = tmp_path / f"out{extension}"
    kavlo.open(case.path).save(out)
    assert out.read_bytes() == expected


WRONG_SAVES = [
    ("an unknown format", lambda p, t: p.save(t / "x.bin", "jpeg"), ValueError),
    ("an unknown extension", lambda p, t: p.save(t / "x.jpg"), ValueError),
    ("a file object and no format", lambda p, t: p.save(io.BytesIO()), ValueError),
    ("an unknown compression", lambda p, t: p.save(t / "x.tif", compression="zip"), ValueError),
    ("compression for PNG", lambda p, t: p.save(t / "x.png", compression="lzw"), ValueError),
    ("a target that is neither", lambda p, t: p.save(42, "png"), TypeError),
    ("a missing folder", lambda p, t: p.save(t / "none" / "x.png"), FileNotFoundError),
    ("a text stream", lambda p, t: p.save(io.StringIO(), "png"), TypeError),
    ("a file opened as text", lambda p, t: p.save(io.TextIOWrapper(io.BytesIO()), "png"), TypeError),
    ("a write() that takes str", lambda p, t: p.save(TextWriter(), "png"), TypeError),
]


class TextWriter:
    """Not a file object of io's, and its write() takes str only."""

    def write(self, text):
        return len(text.encode())


@pytest.mark.parametrize("call, error", [w[1:] for w in WRONG_SAVES], ids=[w[0] for w in WRONG_SAVES])
def test_wrong_saves(folder, tmp_path, call, error):
    with pytest.raises(error):
        call(kavlo.open(CASES[0].path), tmp_path)


class RawStream(io.RawIOBase):
    """A raw stream whose write() takes at most `most` bytes a call, or
    returns `returned` without taking any, or raises `raised`."""

    def __init__(self, most=None, returned=0, raised=None):
        self.most, self.returned, self.raised = most, returned, raised
        self.got = bytearray()
        self.calls = 0

    def writable(self):
        return True

    def write(self, data):
        self.calls += 1
        if self.raised is not None:
            raise self.raised
        if self.most is None:
            return self.returned
        taken = bytes(data[:self.most])
        self.got += taken
        return len(taken)


# Each encoding once, the screen picture too (which is the test card's own file).
EACH = FORMATS[:6] + FORMATS[7:] + [("picture", None, None)]


@pytest.mark.parametrize("most", [1, 7, 1000])
@pytest.mark.parametrize("format, compression, option", EACH, ids=[f[0] + (f[1] or "") for f in EACH])
def test_short_writes_are_written_again(folder, tmp_path, format, compression, option, most):
    expected = program_output(CASES[0], option, tmp_path)[0] if option else CASES[0].data
    stream = RawStream(most)
    kavlo.open(CASES[0].path).save(stream, format, compression=compression)
    assert bytes(stream.got) == expected


# What a write() does, and the words the failure's line and its cause say.
FAILED_WRITES = [
    ("returns 0", RawStream(returned=0), "returned 0: the file object took none"),
    ("returns None", RawStream(returned=None), "returned None"),
    ("returns -1", RawStream(returned=-1), "returned -1: the file object took none"),
    ("returns more than it was given", RawStream(returned=1 << 40), "more than it was given"),
    ("returns text", RawStream(returned="all"), "not the number of bytes written"),
    ("raises ENOSPC", RawStream(raised=OSError(errno.ENOSPC, os.strerror(errno.ENOSPC))),
     os.strerror(errno.ENOSPC)),
    ("raises ValueError", RawStream(raised=ValueError("I/O operation on closed file")),
     "I/O operation on closed file"),
]


# 2048 x 256 of noise: every format's file is more than the library's
# 64 KiB buffer, the uncompressed TIFF's 128 KiB.
NOISE = header(2048, 256, 512, 0) + noise(256 * 512, 6)


@pytest.mark.parametrize("format, compression", [("pcx", None), ("png", None), ("tiff", "none"), ("picture", None)])
@pytest.mark.parametrize("stream, words", [w[1:] for w in FAILED_WRITES], ids=[w[0] for w in FAILED_WRITES])
def test_a_failed_write(format, compression, stream, words):
    stream.calls = 0
    picture = kavlo.open(NOISE)
    with pytest.raises(OSError) as raised:
        picture.save(stream, format, compression=compression)
    # The library stops handing out the file at the first failure.
    assert stream.calls == 1
    error = raised.value
    assert isinstance(error, kavlo.Error) and error.name == "KAVLO_EWRITE"
    cause = error.__cause__
    assert cause is stream.raised if stream.raised is not None else type(cause) is OSError
    assert error.errno == getattr(cause, "errno", None)
    assert error.message == "output: " + (os.strerror(error.errno) if error.errno else str(cause))
    assert words in error.message
    # The context failed, and the picture opens again for the next use.
    assert len(list(picture.rows())) == picture.height


# Each format, into a named file the system refuses: a file grown past the
# size limit (written by a child, whose files may hold 1000 bytes at most,
# SIGXFSZ ignored as the program ignores it), and a name for /dev/full, which
# stays. The line names the file and the system's reason; the file that
# could not be written whole is removed.
@pytest.mark.parametrize("format, compression", [f[:2] for f in EACH], ids=[f[0] + (f[1] or "") for f in EACH])
def test_a_file_the_system_refuses(folder, tmp_path, format, compression):
    out = tmp_path / "out.bin"
    child = subprocess.run([sys.executable, "-c", FILE_SIZE_LIMITED, CASES[0].path, str(out), format,
                            compression or ""], capture_output=True, text=True)
    assert child.returncode == 0, child.stderr
    assert child.stdout == f"KAVLO_EWRITE {out}: {os.strerror(errno.EFBIG)}\n"
    assert not out.exists()
    full = tmp_path / "full"
    full.symlink_to("/dev/full")
    with pytest.raises(kavlo.Error) as raised:
        kavlo.open(CASES[0].path).save(full, format, compression=compression)
    assert raised.value.message == f"{full}: {os.strerror(errno.ENOSPC)}"
    assert full.is_symlink()


FILE_SIZE_LIMITED = """
import resource, signal, sys, kavlo
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (1000, 1000))
try:
    kavlo.open(sys.argv[1]).save(sys.argv[2], sys.argv[3], compression=sys.argv[4] or None)
except kavlo.Error as error:
    print(error.name, error.message)
"""
