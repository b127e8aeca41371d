# What the Python package's tests share: the kavlo program they compare
# with (KAVLO_PROGRAM), the table of pictures, and the ways a picture reaches
# kavlo.open. The package itself is found through PYTHONPATH and the
# library through KAVLO_LIBRARY, both set by the test command.
import io
import json
import os
import random
import struct
import subprocess
import sys
import threading
from dataclasses import dataclass

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from setting_words import in_library_words  # noqa: E402,F401  (the tests take it from here)

PROGRAM = os.environ["KAVLO_PROGRAM"]
TESTCARD = os.path.join(os.environ["KAVLO_SOURCE_DIR"], "examples", "testcard.pic")


def header(width, height, bytes_per_line, mode):
    return b"\x4a\xfc" + struct.pack(">hhhBB", width, height, bytes_per_line, mode, 0)


def noise(count, seed):
    rand = random.Random(seed)
    return rand.randbytes(count)


@dataclass
class Case:
    name: str
    data: bytes
    mode: object = None   # -m for a dump
    path: str = ""

    @property
    def options(self):
        return [] if self.mode is None else ["-m", str(self.mode)]

    @property
    def whole(self):
        """A picture with the header that holds all its rows and no more."""
        if self.data[:2] != b"\x4a\xfc":
            return False
        _, _, height, bytes_per_line, _, _ = struct.unpack(">HhhhBB", self.data[:10])
        return len(self.data) == 10 + height * bytes_per_line


with open(TESTCARD, "rb") as f:
    _testcard = f.read()
_dump = noise(128 * 3 + 50, 3)

# Each colour mode, widths that fill no whole byte, padded rows, pictures
# cut short, and dumps with a partial last line read in each mode.
CASES = [
    Case("testcard", _testcard),
    Case("two_37", header(37, 5, 6, 2) + noise(30, 1)),
    Case("eight_29", header(29, 4, 8, 8) + noise(32, 2)),
    Case("four_13", header(13, 3, 5, 0) + noise(15, 4)),
    Case("short", _testcard[:1000]),
    Case("header_only", header(20, 3, 6, 0)),
    Case("dump", _dump),
    Case("dump_m2", _dump, 2),
    Case("dump_m8", _dump, 8),
    Case("dump_whole", noise(128 * 2, 5)),
]

# Inputs the program refuses, each with the library's status.
REFUSED = [
    ("png", b"\x89PNG\r\n\x1a\n" + bytes(30), None, "KAVLO_EREFUSED"),
    ("gif", b"GIF89a" + bytes(30), None, "KAVLO_EREFUSED"),
    ("empty", b"", None, "KAVLO_ENOPICTURE"),
    ("mode_byte", header(16, 2, 4, 5) + bytes(8), None, "KAVLO_EREFUSED"),
    ("bytes_per_line", header(16, 2, 1, 0) + bytes(2), None, "KAVLO_EREFUSED"),
    ("negative_height", header(16, -2, 4, 0), None, "KAVLO_EREFUSED"),
    ("incomplete_header", b"\x4a\xfc\x00\x10", None, "KAVLO_EREFUSED"),
    ("dump_mode", bytes(300), 5, "KAVLO_EREFUSED"),
    ("dump_too_long", bytes(128 * 32768), None, "KAVLO_EREFUSED"),
]


def run(*arguments, stdin=None):
    """The program's run: its status, standard output and last line of standard error."""
    done = subprocess.run([PROGRAM, *arguments], stdin=stdin, capture_output=True)
    lines = done.stderr.decode("utf-8", "surrogateescape").splitlines()
    return done.returncode, done.stdout, lines[-1] if lines else ""


def program_output(case, option, tmp_path, texts=True):
    """The program's file of `case` for `option` (-x, -Tp, ...), and its status and line."""
    out = tmp_path / f"program-{case.name}{option}{'' if texts else '-n'}"
    status, _, line = run("--quiet", *([] if texts else ["--no-text"]), *case.options, option,
                          case.path, str(out))
    return out.read_bytes(), status, line


def as_library_line(line, path):
    """The program's line for the file `path` as the library says it for
    bytes and file objects: the name the program gives the input is "input"."""
    prefix = f"{path}: "
    return "input: " + line[len(prefix):] if line.startswith(prefix) else line


@pytest.fixture(scope="session")
def folder(tmp_path_factory):
    path = tmp_path_factory.mktemp("pictures")
    for case in CASES:
        case.path = str(path / f"{case.name}.pic")
        with open(case.path, "wb") as f:
            f.write(case.data)
    return path


def pipe_reader(data):
    """A pipe's reading end, a writer thread feeding it `data`: a file
    object that cannot seek."""
    read_end, write_end = os.pipe()

    def feed():
        # The reader may stop early: a refused picture is not read to its end.
        try:
            with os.fdopen(write_end, "wb") as f:
                f.write(data)
        except BrokenPipeError:
            pass

    threading.Thread(target=feed, daemon=True).start()
    return os.fdopen(read_end, "rb")


class PipeWriter:
    """A pipe's writing end, a reader thread collecting what comes: a file
    object that cannot seek or tell."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.file = os.fdopen(write_end, "wb")
        self.got = bytearray()
        self.reader = threading.Thread(target=self._collect, args=(os.fdopen(read_end, "rb"),))
        self.reader.start()

    def _collect(self, f):
        with f:
            while chunk := f.read(1 << 16):
                self.got += chunk

    def write(self, data):
        return self.file.write(data)

    def result(self):
        self.file.close()
        self.reader.join()
        return bytes(self.got)


SOURCE_KINDS = ["path", "bytes", "file", "pipe"]


def source(case, kind):
    """`case`'s picture as kavlo.open is given it in each way."""
    if kind == "path":
        return case.path
    if kind == "bytes":
        return case.data
    if kind == "file":
        return open(case.path, "rb")
    return pipe_reader(case.data)


@pytest.fixture
def info_line():
    def line(case):
        _, out, _ = run("--info", *case.options, case.path)
        return json.loads(out)
    return line
