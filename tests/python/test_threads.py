# Two threads at once: two conversions under way together, each giving the
# program's file; and the GIL let go while the library works.
import io
import threading
import time

import pytest

import kavlo
from conftest import header, noise, program_output, Case


@pytest.fixture(scope="module")
def large(tmp_path_factory):
    """A 4096 x 8192 four-colour picture: long enough to convert that the
    threads overlap, and that a PNG takes well over 20 ms."""
    case = Case("large", header(4096, 8192, 1024, 0) + noise(8192 * 1024, 21))
    case.path = str(tmp_path_factory.mktemp("threads") / "large.pic")
    with open(case.path, "wb") as f:
        f.write(case.data)
    return case


class MeetingWriter(io.RawIOBase):
    """Collects what is written; its first write waits until the other
    thread's writer has had its first write too, so that both conversions
    are under way at once, or the barrier breaks."""

    def __init__(self, barrier):
        self.barrier, self.got, self.met = barrier, bytearray(), False

    def writable(self):
        return True

    def write(self, data):
        if not self.met:
            self.barrier.wait()
            self.met = True
        self.got += data
        return len(data)


@pytest.mark.parametrize("formats", [("png", "-p", "tiff", "-t"), ("gif", "-g", "pcx", "-x")])
def test_two_conversions_at_once(large, tmp_path, formats):
    barrier = threading.Barrier(2, timeout=60)
    jobs = [(formats[0], formats[1], "bytes"), (formats[2], formats[3], "path")]
    writers = [MeetingWriter(barrier) for _ in jobs]
    errors = []

    def convert(job, writer):
        try:
            picture = kavlo.open(large.data if job[2] == "bytes" else large.path)
            picture.save(writer, job[0])
        except BaseException as error:
            errors.append(error)

    threads = [threading.Thread(target=convert, args=(job, writer)) for job, writer in zip(jobs, writers)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert not errors and not barrier.broken
    for (_, option, _), writer in zip(jobs, writers):
        assert bytes(writer.got) == program_output(large, option, tmp_path)[0]


def test_the_gil_is_let_go_while_the_library_works(large, tmp_path):
    # One save to a named file is a single call into the library: while it
    # runs, another thread runs Python only if the call let go of the GIL.
    picture = kavlo.open(large.data)
    window = []
    ticks = []
    done = threading.Event()

    def save():
        window.append(time.monotonic())
        picture.save(tmp_path / "out.png")
        window.append(time.monotonic())
        done.set()

    thread = threading.Thread(target=save)
    thread.start()
    while not done.is_set():
        ticks.append(time.monotonic())
        time.sleep(0.0005)
    thread.join()
    start, end = window
    inside = [t for t in ticks if start < t < end]
    assert end - start > 0.02, "the conversion was too short to tell"
    assert len(inside) >= 10
    assert (tmp_path / "out.png").read_bytes() == program_output(large, "-p", tmp_path)[0]
