#!/usr/bin/python3
"""Runs the same cases against two builds of kavlo and compares them byte for byte.

    /usr/bin/python3 scripts/compare_builds.py --old BUILD1 --new BUILD2 [--expect NAME]...

Each build folder holds the program `kavlo` and the library `libkavlo.so.0`,
as `cmake -S . -B BUILD -DCMAKE_BUILD_TYPE=Release && cmake --build BUILD`
makes them. Every case is run in a folder made fresh for it, first with the
old build and then, after the folder is emptied and laid out again under the
same name, with the new one, so that paths in messages are the same. For each
step of a case the exit status, standard output and standard error are
compared, and then every file the case made or changed (name, mode bits,
SHA-256). The library's cases load each build's libkavlo.so.0 in a Python
process of its own and compare statuses, last messages, facts and bytes.

Some differences are declared with --expect NAME (--list-expect names them):
each has a rule that accepts exactly the change it names, and is counted on
its own line of the report. Any other difference makes the exit status 1.

Normalised in every case, as they differ from run to run of one build: the
`time` of a batch report's lines; a report line's outputSHA256 and
outputBytes when they are those of the file the run made (the file itself is
compared); the order of standard error's lines and of a report's lines when
a batch runs more than one picture at a time.
"""
import argparse
import base64
import concurrent.futures
import difflib
import hashlib
import io
import json
import os
import pty
import random
import re
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

# The program's words for kavlo_make's settings and the library's, from
# the tables the code words them with.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from setting_words import in_library_words  # noqa: E402

STEP_TIMEOUT = 30

OLD_VERSION = "kavlo 0.06"
NEW_VERSION = "kavlo 0.8.0"

# ---------------------------------------------------------------------------
# Fixture pictures: made here, from the header's layout, so that no build
# makes its own inputs.

MAGIC = b"\x4a\xfc"


def header(width, height, bpl, mode, spare=0):
    return MAGIC + struct.pack(">hhhBB", width, height, bpl, mode, spare)


def noise(n, seed):
    r = random.Random(seed)
    return bytes(r.getrandbits(8) for _ in range(n))


def least_bpl(width, colours):
    groups = (width + 7) // 8
    return groups if colours == 2 else 2 * groups


def picture(width, height, mode, seed, bpl=None, rows=None):
    colours = {0: 4, 2: 2, 8: 8}[mode]
    bpl = least_bpl(width, colours) if bpl is None else bpl
    data = noise(height * bpl, seed) if rows is None else rows
    return header(width, height, bpl, mode) + data


def dump(size, seed):
    data = bytearray(noise(size, seed))
    data[0] = 0x11  # neither the magic nor any other format's first byte
    return bytes(data)


def screen_pictures(repo):
    """The pictures the conversions, inspection, batch and library groups use."""
    with open(os.path.join(repo, "examples", "testcard.pic"), "rb") as f:
        testcard = f.read()
    p = {
        "testcard.pic": testcard,
        "two.pic": picture(37, 5, 2, 11),
        "four.pic": picture(21, 3, 0, 12),
        "eight.pic": picture(30, 4, 8, 13),
        "eight_odd.pic": picture(31, 3, 8, 14),
        "two_wide.pic": picture(9, 4, 2, 15, bpl=5),
        "one.pic": picture(1, 1, 0, 16),
        "big.pic": picture(1024, 300, 0, 17),
        "width0.pic": picture(0, 3, 0, 18, bpl=4),
        "height0.pic": picture(16, 0, 2, 19),
        "truncated.pic": picture(40, 10, 0, 20)[: 10 + 3 * 10 + 4],
        "dump.pic": dump(128 * 12, 21),
        "dump_partial.pic": dump(128 * 5 + 50, 22),
        "short_header.pic": MAGIC + b"\x00\x10\x00",
        "badmode.pic": header(16, 2, 4, 5) + noise(8, 23),
        "negative.pic": header(16, -2, 4, 0),
        "narrow_bpl.pic": header(64, 2, 4, 0) + noise(8, 24),
        "empty.pic": b"",
        "looks_png.pic": b"\x89PNG\r\n\x1a\n" + noise(100, 25),
    }
    return p


# Pictures every conversion is run on; the last few are refused.
CONVERT_PICTURES = ["testcard.pic", "two.pic", "four.pic", "eight.pic", "eight_odd.pic", "two_wide.pic",
                    "one.pic", "width0.pic", "height0.pic", "truncated.pic", "dump.pic", "dump_partial.pic",
                    "short_header.pic", "badmode.pic", "negative.pic", "narrow_bpl.pic", "empty.pic",
                    "looks_png.pic"]
DUMPS = ["dump.pic", "dump_partial.pic", "looks_png.pic"]

TYPE_OPTIONS = [["-x"], ["-X"], ["-b"], ["-B"], ["-g"], ["-G"], ["-s"], ["-S"], ["-t"], ["-Tn"], ["-Tp"],
                ["-Tl"], ["-T?"], ["-TN"], ["-TP"], ["-TL"], ["-T", "n"], ["-p"], ["-P"]]
MAIN_TYPES = [["-x"], ["-b"], ["-g"], ["-s"], ["-t"], ["-Tn"], ["-Tp"], ["-p"]]
EXTENSIONS = [".pcx", ".bmp", ".gif", ".png", ".eps", ".tif", ".tiff", ".TIF", ".Png", ".jpg", ""]


def images(folder):
    """Images for --to-picture and kavlo_make, written by Pillow and by hand."""
    from PIL import Image
    black, white = (0, 0, 0), (255, 255, 255)
    four = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (255, 255, 255)]
    eight = [(r, g, b) for b in (0, 255) for g in (0, 255) for r in (0, 255)]
    r = random.Random(5)

    def indexed(w, h, palette, paired=False):
        im = Image.new("P", (w, h))
        flat = []
        for c in palette:
            flat += list(c)
        im.putpalette(flat + [0] * (768 - len(flat)))
        px = []
        for y in range(h):
            row = []
            for x in range(w):
                row.append(row[-1] if paired and x % 2 else r.randrange(len(palette)))
            px += row
        im.putdata(px)
        return im

    made = {}

    def save(name, im, **kw):
        path = os.path.join(folder, name)
        im.save(path, **kw)
        made[name] = path

    p2 = indexed(19, 5, [black, white])
    p4 = indexed(21, 7, four)
    p8 = indexed(22, 6, eight, paired=True)
    p8u = indexed(22, 6, eight)  # columns not paired
    save("p2.png", p2)
    save("p4.png", p4)
    save("p8.png", p8)
    save("p8u.png", p8u)
    save("rgb4.png", p4.convert("RGB"))
    save("rgba8.png", p8.convert("RGBA"))
    save("grey1.png", p2.convert("1"))
    save("grey8.png", p2.convert("L"))
    off = p4.convert("RGB")
    off.putpixel((3, 2), (128, 64, 192))
    save("off.png", off)
    save("photo.png", Image.radial_gradient("L").resize((24, 12)).convert("RGB"))
    save("p2.gif", p2)
    save("p4.gif", p4)
    save("p8.gif", p8)
    save("p4.tif", p4)
    save("p4_lzw.tif", p4, compression="tiff_lzw")
    save("rgb8.tif", p8.convert("RGB"), compression="packbits")
    save("grey1.tif", p2.convert("1"), compression="group4")
    save("p2.bmp", p2.convert("1"))
    save("p8.bmp", p8)
    save("rgb4.bmp", p4.convert("RGB"))
    save("rgba8.bmp", p8.convert("RGBA"))
    save("p2.pcx", p2.convert("1"))
    save("p4.pcx", p4)
    save("rgb8.pcx", p8.convert("RGB"))
    save("photo.jpg", Image.radial_gradient("L").resize((24, 12)).convert("RGB"))
    # A 4-bit BMP, which Pillow does not write: 7 x 3, the four colours.
    w, h = 7, 3
    stride = ((w * 4 + 31) // 32) * 4
    rows = b""
    for y in range(h):
        vals = [(x + y) % 4 for x in range(w)] + [0]
        row = bytes((vals[i] << 4) | vals[i + 1] for i in range(0, w, 2))
        rows += row.ljust(stride, b"\0")
    palette = b"".join(bytes((b, g, rr, 0)) for rr, g, b in four) + b"\0" * 48
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 4, 0, len(rows), 2835, 2835, 16, 0)
    body = info + palette + rows
    bmp = b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, 14 + 40 + 64) + body
    with open(os.path.join(folder, "p4_4bit.bmp"), "wb") as f:
        f.write(bmp)
    made["p4_4bit.bmp"] = os.path.join(folder, "p4_4bit.bmp")
    with open(os.path.join(folder, "p4.png"), "rb") as f:
        whole = f.read()
    with open(os.path.join(folder, "cut.png"), "wb") as f:
        f.write(whole[: len(whole) - 20])
    made["cut.png"] = os.path.join(folder, "cut.png")
    with open(os.path.join(folder, "text.txt"), "wb") as f:
        f.write(b"not a picture at all\n")
    made["text.txt"] = os.path.join(folder, "text.txt")
    return made


# ---------------------------------------------------------------------------
# Cases. A case is a dict: id, group, files (fixture names copied in), setup
# (extra layout), steps (each: args, stdin, stdout, and flags), and the
# normalisations that belong to it.


def step(args, stdin=None, stdout="pipe", **flags):
    s = {"args": args, "stdin": stdin, "stdout": stdout}
    s.update(flags)
    return s


def case(group, cid, steps, files=(), **extra):
    c = {"group": group, "id": cid, "steps": steps, "files": list(files)}
    c.update(extra)
    return c


def is_batch(args):
    """Whether the words make a batch, whose lines come in no fixed order: its
    refusals of missing inputs are found while the pictures already convert,
    with --jobs=1 too."""
    return any(a in ("--batch", "--recursive") or a.startswith(("--dir", "--files-from")) for a in args)


def conversion_cases(pics):
    cases = []
    for pic in CONVERT_PICTURES:
        for t in TYPE_OPTIONS:
            tn = "".join(t)
            cases.append(case("conversions", f"{tn} {pic} out", [step(t + [pic, "out.img"])], [pic]))
            cases.append(case("conversions", f"{tn} {pic} stdout", [step(t + [pic])], [pic]))
        for t in MAIN_TYPES:
            tn = "".join(t)
            for extra in (["-v"], ["--quiet"], ["--no-text"], ["-v", "--quiet", "--no-text"]):
                cases.append(case("conversions", f"{tn} {' '.join(extra)} {pic}",
                                  [step(t + extra + [pic, "out.img"])], [pic]))
            cases.append(case("conversions", f"{tn} stdin-pipe {pic}", [step(t, stdin=("pipe", pic))], [pic]))
            cases.append(case("conversions", f"{tn} stdin-file {pic} - out", [step(t + ["-", "o.img"],
                                                                              stdin=("file", pic))], [pic]))
        for ext in EXTENSIONS:
            cases.append(case("conversions", f"by-name {pic} out{ext}", [step([pic, "out" + ext])], [pic]))
        cases.append(case("conversions", f"no type {pic}", [step([pic])], [pic]))
        cases.append(case("conversions", f"no type -v {pic}", [step(["-v", pic])], [pic]))
    for pic in DUMPS + ["four.pic", "truncated.pic"]:
        for m in ("0", "2", "8", "0x8", "010", "264", "3", " 2", "-1"):
            for t in MAIN_TYPES + [[]]:
                tn = "".join(t)
                cases.append(case("conversions", f"{tn} -m '{m}' {pic}", [step(t + ["-m", m, pic, "o.img"])],
                                  [pic]))
    for pic in ("four.pic", "eight.pic"):
        for t in (["-p"], ["-t"], ["-x"]):
            cases.append(case("conversions", f"{''.join(t)} {pic} - > file",
                              [step(t + [pic, "-"], stdout=("file", "o.bin"))], [pic]))
    return cases


def inspection_cases(pics):
    cases = []
    names = CONVERT_PICTURES + ["nope.pic"]
    cases.append(case("inspection", "--info all", [step(["--info"] + names)], CONVERT_PICTURES))
    cases.append(case("inspection", "--info -m 2 all", [step(["--info", "-m", "2"] + names)], CONVERT_PICTURES))
    cases.append(case("inspection", "--info -m 8 dumps", [step(["--info", "-m8"] + DUMPS)], DUMPS))
    cases.append(case("inspection", "--info folder", [step(["--info", "sub", "four.pic"])], ["four.pic"],
                      dirs=["sub"]))
    for pic in CONVERT_PICTURES:
        cases.append(case("inspection", f"--info {pic}", [step(["--info", pic])], [pic]))
        cases.append(case("inspection", f"--info pipe {pic}", [step(["--info"], stdin=("pipe", pic))], [pic]))
        cases.append(case("inspection", f"--info - four {pic}", [step(["--info", "four.pic", "-"],
                                                                  stdin=("pipe", pic))], [pic, "four.pic"]))
        cases.append(case("inspection", f"--show {pic}", [step(["--show", pic])], [pic]))
        cases.append(case("inspection", f"--show pipe {pic}", [step(["--show"], stdin=("pipe", pic))], [pic]))
        cases.append(case("inspection", f"--show --quiet {pic}", [step(["--show", "--quiet", pic])], [pic]))
        for w in ("1", "7", "40", "200", "--width=3"):
            args = ["--show", w, pic] if w.startswith("--") else ["--show", "--width", w, pic]
            cases.append(case("inspection", f"--show width {w} {pic}", [step(args)], [pic]))
        for size in ("1", "8", "64", "600"):
            cases.append(case("inspection", f"--thumbnail {size} {pic}",
                              [step(["--thumbnail", size, pic, "t.png"])], [pic]))
        cases.append(case("inspection", f"--thumbnail stdout {pic}", [step(["--thumbnail=16", pic])], [pic]))
        cases.append(case("inspection", f"--thumbnail --no-text --quiet {pic}",
                          [step(["--thumbnail=16", "--no-text", "--quiet", pic, "t.png"])], [pic]))
    for pic in DUMPS:
        for m in ("2", "8"):
            cases.append(case("inspection", f"--show -m {m} {pic}", [step(["--show", "-m", m, pic])], [pic]))
            cases.append(case("inspection", f"--thumbnail -m {m} {pic}",
                              [step(["--thumbnail", "32", "-m", m, pic, "t.png"])], [pic]))
    cases.append(case("inspection", "--show tty", [step(["--show", "four.pic"], stdout="tty")], ["four.pic"]))
    return cases


def to_picture_cases(image_names):
    cases = []
    variants = [[], ["-m", "0"], ["-m", "2"], ["-m", "8"], ["--nearest"], ["--nearest", "-m", "2"],
                ["--nearest", "-m", "8"], ["--quiet"], ["-v"], ["-m", "5"]]
    for name in image_names:
        for v in variants:
            cases.append(case("to-picture", f"--to-picture {' '.join(v)} {name}",
                              [step(["--to-picture"] + v + [name, "o.pic"])], [name]))
        cases.append(case("to-picture", f"--to-picture {name} stdout", [step(["--to-picture", name])], [name]))
        cases.append(case("to-picture", f"--to-picture pipe {name}",
                          [step(["--to-picture", "-", "o.pic"], stdin=("pipe", name))], [name]))
        cases.append(case("to-picture", f"--to-picture pipe -v {name} stdout",
                          [step(["--to-picture", "-v"], stdin=("pipe", name))], [name]))
    cases.append(case("to-picture", "--to-picture over a picture",
                      [step(["--to-picture", "p4.png", "four.pic"])], ["p4.png", "four.pic"]))
    cases.append(case("to-picture", "--to-picture over itself", [step(["--to-picture", "p4.png", "p4.png"])],
                      ["p4.png"]))
    cases.append(case("to-picture", "--to-picture missing", [step(["--to-picture", "nope.png", "o.pic"])]))
    cases.append(case("to-picture", "--to-picture empty", [step(["--to-picture", "empty.pic", "o.pic"])],
                      ["empty.pic"]))
    cases.append(case("to-picture", "--to-picture a picture", [step(["--to-picture", "four.pic", "o.pic"])],
                      ["four.pic"]))
    cases.append(case("to-picture", "--to-picture round trip",
                      [step(["-p", "eight.pic", "e.png"]), step(["--to-picture", "e.png", "back.pic"]),
                       step(["-g", "two.pic", "t.gif"]), step(["--to-picture", "t.gif", "back2.pic"])],
                      ["eight.pic", "two.pic"]))
    return cases


def batch_cases():
    cases = []
    inputs = ["four.pic", "two.pic", "eight.pic", "truncated.pic", "dump.pic", "short_header.pic",
              "empty.pic", "width0.pic"]
    listed = inputs + ["nope.pic"]
    for t in TYPE_OPTIONS:
        tn = "".join(t)
        for jobs in ("--jobs=1", "--jobs=3"):
            cases.append(case("batch", f"{tn} --batch {jobs}", [step(t + ["--batch", jobs] + listed)], inputs))
            cases.append(case("batch", f"{tn} --batch {jobs} -v --dir", [step(t + ["--batch", jobs, "-v",
                                                                               "--dir=out"] + listed)],
                              inputs, dirs=["out"]))
        cases.append(case("batch", f"{tn} --batch -m 2", [step(t + ["--batch", "--jobs=2", "-m", "2"] + listed)],
                          inputs))
    for jobs in ("--jobs=1", "--jobs=3"):
        cases.append(case("batch", f"--update twice {jobs}",
                          [step(["-p", "--batch", jobs, "--update"] + listed),
                           step(["-p", "--batch", jobs, "--update", "-v"] + listed)], inputs))
        cases.append(case("batch", f"--no-clobber {jobs}",
                          [step(["-g", "--batch", jobs, "--no-clobber"] + inputs)], inputs,
                          write={"four.gif": b"kept\n", "two.gif": b"kept too\n"}))
        cases.append(case("batch", f"--report {jobs}",
                          [step(["-t", "--batch", jobs, "--report=r.jsonl"] + listed)], inputs))
        cases.append(case("batch", f"--report=- {jobs}",
                          [step(["-p", "--batch", jobs, "--report=-", "--dir=out"] + listed)], inputs,
                          dirs=["out"]))
        cases.append(case("batch", f"--report --update twice {jobs}",
                          [step(["-x", "--batch", jobs, "--report=r1.jsonl"] + listed),
                           step(["-x", "--batch", jobs, "--update", "--report=r2.jsonl"] + listed)], inputs))
        cases.append(case("batch", f"--recursive {jobs}",
                          [step(["-p", "--recursive", jobs, "--dir=png", "disks"])],
                          tree={"disks/disk1/side1/a.pic": "four.pic", "disks/disk1/side1/b.pic": "two.pic",
                                "disks/disk1/side2/a.pic": "eight.pic", "disks/disk2/c.pic": "truncated.pic",
                                "disks/disk2/.hidden.pic": "four.pic", "disks/disk2/notes.txt": "dump.pic"},
                          dirs=["png"]))
        cases.append(case("batch", f"--recursive beside {jobs}",
                          [step(["-x", "--recursive", jobs, "-v", "disks"])],
                          tree={"disks/a/x.pic": "four.pic", "disks/b/x.pic": "two.pic"}))
        cases.append(case("batch", f"--files-from {jobs}",
                          [step(["-b", jobs, "--files-from=list", "--dir=out"])], inputs, dirs=["out"],
                          write={"list": ("\n".join(listed) + "\n").encode()}))
        cases.append(case("batch", f"--files-from=- --null {jobs}",
                          [step(["-s", jobs, "--files-from=-", "--null", "--dir=out"],
                                stdin=("bytes", b"\0".join(n.encode() for n in listed) + b"\0"))],
                          inputs, dirs=["out"]))
        cases.append(case("batch", f"--files-from --recursive {jobs}",
                          [step(["-p", jobs, "--files-from=list", "--recursive", "--dir=png"])],
                          tree={"disks/d1/a.pic": "four.pic", "disks/d2/a.pic": "eight.pic"}, dirs=["png"],
                          write={"list": b"disks/d1/a.pic\ndisks/d2/a.pic\n"}))
        cases.append(case("batch", f"--to-picture --batch {jobs}",
                          [step(["--to-picture", "--batch", jobs, "p4.png", "p2.gif", "p8.bmp", "off.png",
                                 "text.txt"])], ["p4.png", "p2.gif", "p8.bmp", "off.png", "text.txt"]))
        cases.append(case("batch", f"--preserve {jobs}",
                          [step(["-x", "--batch", jobs, "--preserve", "four.pic", "two.pic"])],
                          ["four.pic", "two.pic"]))
    cases.append(case("batch", "collisions", [step(["-p", "--batch", "a/x.pic", "b/x.pic", "--dir=out",
                                                    "four.pic", "./four.pic", "out"])],
                      ["four.pic"], tree={"a/x.pic": "four.pic", "b/x.pic": "two.pic"}, dirs=["out"]))
    cases.append(case("batch", "output is an input", [step(["-x", "--batch", "--jobs=1", "a.pic", "a.pcx"])],
                      tree={"a.pic": "four.pic", "a.pcx": "two.pic"}))
    cases.append(case("batch", "output is a folder", [step(["-x", "--batch", "--jobs=1", "four.pic"])],
                      ["four.pic"], dirs=["four.pcx"]))
    cases.append(case("batch", "original not overwritten", [step(["-x", "--batch", "--jobs=1", "a.one"])],
                      tree={"a.one": "four.pic", "a.pcx": "two.pic"}))
    cases.append(case("batch", "dir missing", [step(["-x", "--dir=none", "four.pic"])], ["four.pic"]))
    cases.append(case("batch", "headerless names", [step(["-x", "--batch", "--jobs=1", "scr/a", "b"])],
                      tree={"scr/a": "four.pic", "b": "two.pic"}))
    return cases


def pipe_stream(pics, requests, cut=None):
    out = b""
    for line, pic in requests:
        out += line + (pics[pic] if isinstance(pic, str) else pic)
    return out if cut is None else out[:cut]


def pipe_cases(pics):
    cases = []
    every = [(b"x plain.pcx\n", "four.pic"), (b"X!upper.pcx\n", "two.pic"), (b"xpic.pcx\n", "eight.pic"),
             (b"g plain.gif\n", "four.pic"), (b"G?folded.gif\n", "eight_odd.pic"), (b"tnnone.tif\n", "two.pic"),
             (b"tppackbits.tif\n", "four.pic"), (b"t lzw.tif\n", "eight.pic"), (b"TNupper.tif\n", "four.pic"),
             (b"tl lzw2.tif\n", "two.pic"), (b"p plain.png\n", "four.pic"), (b"P!upper.png\n", "eight.pic"),
             (b"s plain.eps\n", "two.pic"), (b"S upper.eps\n", "eight.pic"), (b"b plain.bmp\n", "four.pic"),
             (b"B upper.bmp\n", "two.pic"), (b"q unknown.q\n", "four.pic"), (b"x \n", "four.pic"),
             (b"x bad\x01name\n", "four.pic"), (b"x crlf.pcx\r\n", "four.pic"), (b"p w0.png\n", "width0.pic"),
             (b"x w0.pcx\n", "width0.pic"), (b"g h0.gif\n", "height0.pic"), (b"x badmode.pcx\n", "badmode.pic"),
             (b"x narrow.pcx\n", "narrow_bpl.pic"), (b"p nofolder/x.png\n", "four.pic"),
             (b"x " + b"n" * 600 + b"\n", "four.pic"), (b"x big.pcx\n", "big.pic"), (b"p big.png\n", "big.pic"),
             (b"x original.pic\n", "two.pic"), (b"x after.pcx\n", "testcard.pic")]
    stream = pipe_stream(pics, every)
    setup = {"original.pic": pics["four.pic"]}
    for opts in ([], ["-v"], ["--quiet"], ["--no-text"], ["-v", "--quiet", "--no-text"], ["-p"],
                 ["-m", "2"]):
        o = " ".join(opts)
        cases.append(case("pipe", f"-# {o} every letter", [step(["-#"] + opts, stdin=("bytes", stream))],
                          write=setup))
        cases.append(case("pipe", f"-# {o} every letter from a file",
                          [step(["-#"] + opts + ["ignored.pic"], stdin=("file", "stream"))],
                          write=dict(setup, stream=stream)))
    odd = {
        "empty": b"",
        "line only": b"x a.pcx\n",
        "line no newline": b"x a.pcx",
        "cut in header": b"x a.pcx\n" + pics["four.pic"][:6],
        "cut in rows": b"x a.pcx\n" + pics["four.pic"][:-3],
        "cut in big rows": b"p a.png\n" + pics["big.pic"][:5000],
        "cut second": pipe_stream(pics, [(b"x a.pcx\n", "four.pic"), (b"g b.gif\n", "eight.pic")], cut=-5),
        "no header": b"x a.pcx\n" + pics["dump.pic"] + pipe_stream(pics, [(b"x b.pcx\n", "four.pic")]),
        "negative height": b"x a.pcx\n" + pics["negative.pic"] + pipe_stream(pics, [(b"x b.pcx\n", "four.pic")]),
        "short header then more": b"x a.pcx\n" + MAGIC + b"\0",
        "long line no newline": b"x" * 700,
        "line of 510": b"x " + b"a" * 507 + b"\n" + pics["four.pic"],
        "line of 511": b"x " + b"a" * 508 + b"\n" + pics["four.pic"],
        "line of 512": b"x " + b"a" * 509 + b"\n" + pics["four.pic"] + b"x ok.pcx\n" + pics["two.pic"],
        "truncated picture": b"x t.pcx\n" + pics["truncated.pic"],
        "newline in header": b"x a.pcx\n" + header(10, 1, 2, 0) + b"\n\n" + b"x b.pcx\n" + pics["two.pic"],
    }
    for name, data in odd.items():
        cases.append(case("pipe", f"-# {name}", [step(["-#"], stdin=("bytes", data))]))
        cases.append(case("pipe", f"-# -v {name}", [step(["-#", "-v"], stdin=("bytes", data))]))
    cases.append(case("pipe", "-# twice", [step(["-#", "-#"], stdin=("bytes", pipe_stream(pics, every[:3])))]))
    cases.append(case("pipe", "-# stdout closed", [step(["-#"], stdin=("bytes", stream), stdout="closed")],
                      write=setup))
    cases.append(case("pipe", "-# stdout full", [step(["-#"], stdin=("bytes", stream), stdout="full")],
                      write=setup))
    return cases


def command_line_cases(pics):
    cases = []
    base = ["four.pic"]
    for words in (["-h"], ["-!"], ["-V"], ["--help"], ["--version"], ["-hV"], ["-Vh"], ["-p", "-h"],
                  ["--help", "--version"], ["--version", "--help"], ["-V", "--bogus"], ["--bogus", "-V"],
                  ["-h", "four.pic", "x", "y", "z"], ["--help=x"], ["--version=1"], []):
        cases.append(case("command-line", "words " + " ".join(words), [step(words)], base))
        cases.append(case("command-line", "full " + " ".join(words), [step(words, stdout="full")], base))
        cases.append(case("command-line", "closed " + " ".join(words), [step(words, stdout="closed")], base))
    errors = [["-q"], ["-n"], ["-N"], ["-pq"], ["-m"], ["-p", "-m"], ["-m", "x", "four.pic"], ["-mx"],
              ["-T"], ["-p", "-T"], ["--bogus"], ["--verbose"], ["---"], ["--jobs"], ["--jobs=0"],
              ["--jobs=65", "-p", "--batch", "four.pic"], ["--jobs=x"], ["--jobs=2x"], ["--jobs=", "-p"],
              ["--width=0", "--show"], ["--width=x", "--show"], ["--width=40000", "--show"],
              ["--thumbnail=0"], ["--thumbnail=x"], ["--thumbnail"], ["--thumbnail=100000", "four.pic"],
              ["--dir="], ["--dir"], ["--report="], ["--files-from="], ["--quiet=1"], ["--no-text=no"],
              ["-p", "a", "b", "c"], ["--show", "a", "b"], ["--thumbnail=8", "a", "b", "c"],
              ["--to-picture", "a", "b", "c"], ["--batch"], ["-p", "--batch"], ["--batch", "four.pic"],
              ["-p", "--null", "--batch", "four.pic"], ["--jobs=2", "four.pic"], ["--update", "-p", "four.pic"],
              ["--nearest", "-p", "four.pic"], ["--width=4", "four.pic"], ["-#", "--batch"],
              ["--to-picture", "-#"], ["--to-picture", "-p", "four.pic"], ["--info", "--show"],
              ["--info", "-p"], ["--show", "-#"], ["--thumbnail=8", "--info"], ["--thumbnail=8", "-p"],
              ["-vvvm2x", "four.pic", "o.pcx"], ["-m2", "-p", "four.pic", "o.png"], ["-Tnx", "four.pic", "o.x"],
              ["-pT", "p", "four.pic", "o.t"], ["-xm", "8", "four.pic", "o.x"]]
    for words in errors:
        cases.append(case("command-line", "usage " + " ".join(words), [step(words)], base))
    # Combinations of option words, each pair and a fixed sample of triples.
    option_words = ["-p", "-x", "-Tn", "-#", "--batch", "--dir=d", "--jobs=2", "--update", "--null",
                    "--report=r.jsonl", "--no-clobber", "--preserve", "--recursive", "--files-from=list",
                    "--info", "--show", "--width=5", "--thumbnail=8", "--to-picture", "--nearest", "--quiet",
                    "--no-text", "-v", "-m2", "--sync", "-V"]
    combos = []
    for i, a in enumerate(option_words):
        for b in option_words[i + 1:]:
            combos.append([a, b])
    r = random.Random(7)
    seen = set()
    while len(seen) < 150:
        triple = tuple(r.sample(option_words, 3))
        if triple not in seen:
            seen.add(triple)
            combos.append(list(triple))
    for words in combos:
        args = words + ["four.pic"]
        cases.append(case("command-line", "combination " + " ".join(words),
                          [step(args, stdin=("bytes", b""), sort_stderr=is_batch(args))], base,
                          dirs=["d"], write={"list": b"two.pic\n"}, extra_files=["two.pic"]))
    # Names: --, -, ./-, folders, streams.
    cases += [
        case("command-line", "-- then a dash name", [step(["-p", "--", "-a.pic", "-b.png"])],
             tree={"-a.pic": "four.pic"}),
        case("command-line", "dash name without --", [step(["-p", "-a.pic", "o.png"])], tree={"-a.pic": "four.pic"}),
        case("command-line", "options after --", [step(["--", "-p", "four.pic"])], base),
        case("command-line", "- in and out", [step(["-x", "-", "-"], stdin=("pipe", "four.pic"))], base),
        case("command-line", "./- as output", [step(["-x", "four.pic", "./-"])], base),
        case("command-line", "./- as input", [step(["-x", "./-", "o.pcx"])], tree={"-": "two.pic"}),
        case("command-line", "options between names", [step(["four.pic", "-p", "o.png", "-v"])], base),
        case("command-line", "input folder", [step(["-p", "sub", "o.png"])], dirs=["sub"]),
        case("command-line", "output folder", [step(["-p", "four.pic", "sub"])], base, dirs=["sub"]),
        case("command-line", "output in missing folder", [step(["-p", "four.pic", "no/o.png"])], base),
        case("command-line", "missing input", [step(["-p", "nope.pic", "o.png"])]),
        case("command-line", "original not overwritten", [step(["-x", "four.pic", "two.pic"])],
             ["four.pic", "two.pic"]),
        case("command-line", "input is output", [step(["-x", "four.pic", "four.pic"])], base),
        case("command-line", "unknown extension", [step(["four.pic", "o.jpeg"])], base),
        case("command-line", "stdin tty", [step(["-p"], stdin="tty")], base),
        case("command-line", "stdout tty", [step(["-p", "four.pic"], stdout="tty")], base),
        case("command-line", "stdout tty no type", [step(["four.pic"], stdout="tty")], base),
        case("command-line", "info stdin tty", [step(["--info", "four.pic", "-"], stdin="tty")], base),
        case("command-line", "/dev/null output", [step(["-g", "four.pic", "/dev/null"])], base),
    ]
    for t in (["-p"], ["-x"], ["-g"], ["-t"], ["-b"], ["-s"]):
        tn = "".join(t)
        cases.append(case("command-line", f"closed stdout {tn}", [step(t + ["four.pic"], stdout="closed")], base))
        cases.append(case("command-line", f"closed stdout named {tn}",
                          [step(t + ["four.pic", "o.img"], stdout="closed")], base))
        cases.append(case("command-line", f"/dev/full {tn}", [step(t + ["four.pic"], stdout="full")], base))
        cases.append(case("command-line", f"/dev/full big {tn}", [step(t + ["testcard.pic"], stdout="full")],
                          ["testcard.pic"]))
        cases.append(case("command-line", f"output /dev/full {tn}", [step(t + ["four.pic", "/dev/full"])], base))
        # Outputs that are not regular files: each run against a file of the
        # same conversion, for the rule that says these now work.
        cases.append(case("command-line", f"/dev/stdout on a pipe {tn}",
                          [step(t + ["four.pic", "ref.img"]), step(t + ["four.pic", "/dev/stdout"])],
                          base, special_output=True))
        cases.append(case("command-line", f"/dev/stdout on a file {tn}",
                          [step(t + ["four.pic", "ref.img"]),
                           step(t + ["four.pic", "/dev/stdout"], stdout=("file", "got.img"))],
                          base, special_output=True))
        cases.append(case("command-line", f"fifo output {tn}",
                          [step(t + ["four.pic", "ref.img"]), step(t + ["four.pic", "out.fifo"], fifo="out.fifo")],
                          base, fifos=["out.fifo"], special_output=True))
    for words in (["--info", "four.pic"], ["--show", "four.pic"], ["--thumbnail=8", "four.pic"],
                  ["--to-picture", "p4.png"], ["-p", "--batch", "--report=-", "four.pic"]):
        for out in ("closed", "full"):
            cases.append(case("command-line", f"{out} {' '.join(words)}", [step(words, stdout=out)],
                              base + ["p4.png"]))
    return cases


def all_cases(pics, image_names):
    cases = (conversion_cases(pics) + inspection_cases(pics) + to_picture_cases(image_names) + batch_cases() +
             pipe_cases(pics) + command_line_cases(pics))
    for c in cases:
        for s in c["steps"]:
            s.setdefault("sort_stderr", is_batch(s["args"]))
            for a in s["args"]:
                if a.startswith("--report="):
                    if a == "--report=-":
                        c["report_stdout"] = True
                    elif a[9:] not in c.setdefault("reports", []):
                        c["reports"].append(a[9:])
    return cases


# ---------------------------------------------------------------------------
# Running a case with one build.


def lay_out(folder, c, fixtures):
    if os.path.isdir(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    for name in c["files"] + c.get("extra_files", []):
        shutil.copyfile(os.path.join(fixtures, name), os.path.join(folder, name))
    for d in c.get("dirs", []):
        os.makedirs(os.path.join(folder, d), exist_ok=True)
    for rel, src in c.get("tree", {}).items():
        os.makedirs(os.path.dirname(os.path.join(folder, rel)) or folder, exist_ok=True)
        shutil.copyfile(os.path.join(fixtures, src), os.path.join(folder, rel))
    for rel, data in c.get("write", {}).items():
        with open(os.path.join(folder, rel), "wb") as f:
            f.write(data)
    for rel in c.get("fifos", []):
        os.mkfifo(os.path.join(folder, rel))
    # Every file is older than anything a run makes, so --update is not
    # decided by the clock's last digit.
    past = time.time() - 100
    for root, dirs, files in os.walk(folder):
        for n in files:
            p = os.path.join(root, n)
            if not stat.S_ISFIFO(os.lstat(p).st_mode):
                os.utime(p, (past, past))


def snapshot(folder):
    """Every entry under `folder`: relative name -> (kind, mode bits, sha256, bytes or None)."""
    entries = {}
    for root, dirs, files in os.walk(folder):
        for n in sorted(dirs + files):
            p = os.path.join(root, n)
            rel = os.path.relpath(p, folder)
            st = os.lstat(p)
            mode = stat.S_IMODE(st.st_mode)
            if stat.S_ISREG(st.st_mode):
                with open(p, "rb") as f:
                    data = f.read()
                entries[rel] = ("file", mode, hashlib.sha256(data).hexdigest(), data)
            elif stat.S_ISDIR(st.st_mode):
                entries[rel] = ("dir", mode, "", None)
            elif stat.S_ISFIFO(st.st_mode):
                entries[rel] = ("fifo", mode, "", None)
            elif stat.S_ISLNK(st.st_mode):
                entries[rel] = ("link", mode, os.readlink(p), None)
            else:
                entries[rel] = ("other", mode, "", None)
    return entries


def drain_fifo(path, into):
    """Reads the FIFO at `path` into the file `into` as a reader would, in a thread."""
    def reader():
        try:
            fd = os.open(path, os.O_RDONLY)
        except OSError:
            return
        with open(into, "wb") as out:
            while True:
                chunk = os.read(fd, 65536)
                if not chunk:
                    break
                out.write(chunk)
        os.close(fd)
    t = threading.Thread(target=reader, daemon=True)
    t.start()
    return t


def release_fifo(path, thread):
    """Lets a reader still waiting for a writer see the end."""
    thread.join(0.3)
    if thread.is_alive():
        try:
            if stat.S_ISFIFO(os.lstat(path).st_mode):
                os.close(os.open(path, os.O_WRONLY | os.O_NONBLOCK))
        except OSError:
            pass
        thread.join(2)


def read_pty(master, chunks):
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        chunks.append(data)


def run_step(program, folder, fixtures, s):
    env = {"PATH": "/usr/bin:/bin", "LC_ALL": "C", "TZ": "UTC", "HOME": folder}
    argv = [program] + s["args"]
    stdin_data = None
    opened = []
    master = None
    stdin = subprocess.DEVNULL
    kind = s["stdin"]
    if kind == "tty" or s["stdout"] == "tty":
        master, slave = pty.openpty()
        opened.append(slave)
    if kind == "tty":
        stdin = slave
    elif kind:
        what, value = kind
        if what == "file":
            f = open(os.path.join(folder, value), "rb")
            opened.append(f)
            stdin = f
        else:
            if what == "pipe":
                with open(os.path.join(fixtures, value), "rb") as f:
                    stdin_data = f.read()
            else:
                stdin_data = value
            stdin = subprocess.PIPE
    stdout = subprocess.PIPE
    out = s["stdout"]
    if out == "closed":
        argv = ["/bin/sh", "-c", 'exec "$0" "$@" >&-'] + argv
        stdout = subprocess.DEVNULL
    elif out == "full":
        f = open("/dev/full", "wb")
        opened.append(f)
        stdout = f
    elif out == "tty":
        stdout = slave
    elif isinstance(out, tuple):
        f = open(os.path.join(folder, out[1]), "wb")
        opened.append(f)
        stdout = f
    fifo = None
    if s.get("fifo"):
        fifo_path = os.path.join(folder, s["fifo"])
        fifo = drain_fifo(fifo_path, os.path.join(folder, s["fifo"] + ".read"))
    chunks = []
    reader = None
    try:
        proc = subprocess.Popen(argv, cwd=folder, env=env, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                                start_new_session=True)
        if master is not None:
            os.close(slave)
            opened.remove(slave)
            reader = threading.Thread(target=read_pty, args=(master, chunks), daemon=True)
            reader.start()
        try:
            got_out, got_err = proc.communicate(stdin_data, timeout=STEP_TIMEOUT)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            got_out, got_err = proc.communicate()
            got_err = (got_err or b"") + b"\n[harness: timed out]\n"
        status = proc.returncode
    finally:
        for f in opened:
            if isinstance(f, int):
                os.close(f)
            else:
                f.close()
    if reader is not None:
        reader.join(2)
        os.close(master)
        got_out = b"".join(chunks)
    if fifo is not None:
        release_fifo(fifo_path, fifo)
    err = got_err or b""
    if s.get("sort_stderr"):
        err = b"".join(sorted(err.splitlines(keepends=True)))
    return {"status": status, "stdout": got_out or b"", "stderr": err}


def run_case(program, folder, fixtures, c):
    lay_out(folder, c, fixtures)
    before = snapshot(folder)
    steps = [run_step(program, folder, fixtures, s) for s in c["steps"]]
    after = snapshot(folder)
    files = {k: v for k, v in after.items() if before.get(k) != v or k not in before}
    # Entries removed from the layout count too.
    for k in before:
        if k not in after:
            files[k] = ("removed", 0, "", None)
    shutil.rmtree(folder, ignore_errors=True)
    return {"steps": steps, "files": files}


# ---------------------------------------------------------------------------
# Normalisations.

TIME_FIELD = re.compile(rb'"time":"[^"]*"')


def normalise_report(data, files, parallel):
    """A batch report: times blanked, digests of the files the run made named by file."""
    lines = []
    for line in data.splitlines(keepends=True):
        line = TIME_FIELD.sub(b'"time":"-"', line)
        try:
            record = json.loads(line)
        except ValueError:
            lines.append(line)
            continue
        output = record.get("output") if isinstance(record, dict) else None
        if isinstance(output, str):
            entry = files.get(os.path.normpath(output))
            if entry and entry[0] == "file":
                if record.get("outputSHA256") == entry[2]:
                    line = line.replace(entry[2].encode(), b"<sha256 of the output>")
                if record.get("outputBytes") == len(entry[3]):
                    line = line.replace(b'"outputBytes":%d' % len(entry[3]), b'"outputBytes":<its size>')
        lines.append(line)
    if parallel:
        lines.sort()
    return b"".join(lines)


def png_chunks(data):
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return None
    chunks, at = [], 8
    while at < len(data):
        if at + 12 > len(data):
            return None
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        crc = data[at + 8 + length:at + 12 + length]
        if len(body) != length or len(crc) != 4 or zlib.crc32(kind + body) != struct.unpack(">I", crc)[0]:
            return None
        chunks.append((kind, body))
        at += 12 + length
    return chunks


def png_with_software(data, old, new):
    """The PNG with its Software text `new` made `old`, CRCs made anew; None when it is not a sound PNG."""
    chunks = png_chunks(data)
    if chunks is None:
        return None
    out = b"\x89PNG\r\n\x1a\n"
    for kind, body in chunks:
        if kind == b"tEXt" and body == b"Software\0" + new.encode():
            body = b"Software\0" + old.encode()
        out += struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    return out


TIFF_SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8}


def tiff_tags(data, old, new):
    """A TIFF as its tags and strips, the Software text `new` read as `old`; None when it is not one."""
    if data[:4] not in (b"II*\0", b"MM\0*"):
        return None
    e = "<" if data[:2] == b"II" else ">"
    try:
        (ifd,) = struct.unpack(e + "I", data[4:8])
        images = []
        seen = set()
        while ifd and ifd not in seen and len(images) < 8:
            seen.add(ifd)
            (count,) = struct.unpack(e + "H", data[ifd:ifd + 2])
            tags = {}
            for i in range(count):
                at = ifd + 2 + 12 * i
                tag, kind, n = struct.unpack(e + "HHI", data[at:at + 8])
                size = TIFF_SIZES.get(kind, 1) * n
                if size <= 4:
                    value = data[at + 8:at + 8 + size]
                else:
                    (where,) = struct.unpack(e + "I", data[at + 8:at + 12])
                    value = data[where:where + size]
                    if len(value) != size:
                        return None
                tags[tag] = (kind, n, value)
            (ifd,) = struct.unpack(e + "I", data[ifd + 2 + 12 * count:ifd + 6 + 12 * count])
            # The strips by their bytes, not where they lie.
            if 273 in tags and 279 in tags:
                def numbers(t):
                    kind, n, value = tags[t]
                    letter = "H" if kind == 3 else "I"
                    return struct.unpack(e + letter * n, value)
                strips = [data[o:o + c] for o, c in zip(numbers(273), numbers(279))]
                tags[273] = ("strips", len(strips), b"".join(strips))
            if 305 in tags and tags[305][2] == new.encode() + b"\0":
                tags[305] = (2, len(old) + 1, old.encode() + b"\0")
            images.append(sorted(tags.items()))
        return (e, images)
    except struct.error:
        return None


def same_but_version(old_bytes, new_bytes):
    """Whether the two differ only by the version text, in a --version text, a report, a PNG or a TIFF."""
    if new_bytes.replace(NEW_VERSION.encode(), OLD_VERSION.encode()) == old_bytes and \
            NEW_VERSION.encode() in new_bytes and not old_bytes.startswith((b"\x89PNG", b"II*\0", b"MM\0*")):
        return True
    png = png_with_software(new_bytes, OLD_VERSION, NEW_VERSION)
    if png is not None:
        return png == old_bytes and png != new_bytes
    old_tiff = tiff_tags(old_bytes, OLD_VERSION, NEW_VERSION)
    new_tiff = tiff_tags(new_bytes, OLD_VERSION, NEW_VERSION)
    if old_tiff is not None and new_tiff is not None:
        return old_tiff == new_tiff and NEW_VERSION.encode() + b"\0" in new_bytes
    return False


# ---------------------------------------------------------------------------
# Expected differences: each rule accepts one difference, told by the item it
# is about (what), the two values, and the case.


def expect_version(c, what, old, new, old_result, new_result):
    if not isinstance(old, bytes) or not isinstance(new, bytes):
        return False
    return same_but_version(old, new)


def expect_special_output(c, what, old, new, old_result, new_result):
    """/dev/stdout and FIFO outputs that failed now work: the new run writes what a file gets."""
    if not c.get("special_output"):
        return False
    o, n = old_result["steps"], new_result["steps"]
    if len(o) != 2 or o[1]["status"] == 0 or n[1]["status"] != 0:
        return False
    ref = new_result["files"].get("ref.img")
    if ref is None or ref[0] != "file":
        return False
    written = n[1]["stdout"]
    if c["steps"][1].get("fifo"):
        got = new_result["files"].get(c["steps"][1]["fifo"] + ".read")
        written = got[3] if got else b""
    elif isinstance(c["steps"][1]["stdout"], tuple):
        got = new_result["files"].get(c["steps"][1]["stdout"][1])
        written = got[3] if got else b""
    if written != ref[3] or n[1]["stderr"] != n[0]["stderr"]:
        return False
    # Only the second step and what it writes may differ.
    return what.startswith("step 2 ") or what.startswith("file got.img") or what.startswith("file out.fifo")


def expect_auto_refuses_dumps(c, what, old, new, old_result, new_result):
    return c["group"] == "library" and library_rule(c, "auto", old_result, new_result, what)


def expect_memory_truncated(c, what, old, new, old_result, new_result):
    return c["group"] == "library" and library_rule(c, "memory", old_result, new_result, what)


def expect_tiff_device(c, what, old, new, old_result, new_result):
    """A TIFF for a device is written through a temporary file, so a full
    device fails as every format's write does, not in libtiff."""
    if c["group"] == "library" or not what.endswith("stderr") or not isinstance(old, bytes):
        return False
    return old.replace(b": Error writing TIFF header.\n", b": No space left on device\n") == new and old != new


def expect_make_hints(c, what, old, new, old_result, new_result):
    return c["group"] == "library" and library_rule(c, "hints", old_result, new_result, what)


EXPECTATIONS = {
    "version": (expect_version, f'the version text "{OLD_VERSION}" is "{NEW_VERSION}" (--version, a report\'s '
                                "version, the PNG tEXt and TIFF Software tag; all else of a PNG or TIFF equal)"),
    "special-outputs": (expect_special_output, "/dev/stdout and FIFO outputs that failed now work, writing what "
                                               "a regular file gets"),
    "library-auto-dumps": (expect_auto_refuses_dumps, "KAVLO_MODE_AUTO in the library refuses headerless dumps "
                                                     "(open: OK before, KAVLO_EREFUSED now)"),
    "library-memory-truncated": (expect_memory_truncated, "kavlo_encode_memory gives a truncated picture's bytes, "
                                                          "those kavlo_encode_callback gives"),
    "library-make-hints": (expect_make_hints, "kavlo_make's hints name the library's options instead of "
                                              "--nearest and -m"),
    "tiff-device": (expect_tiff_device, "a TIFF for a device (/dev/full) fails as every format's write does, "
                                        "\"No space left on device\", not in libtiff"),
}


# ---------------------------------------------------------------------------
# Comparing two results.


def text_like(data):
    return all(b >= 0x20 or b in (9, 10, 13, 27) for b in data[:4096])


def short_diff(old, new, limit=14):
    if old is None or new is None:
        return f"    old: {'absent' if old is None else len(old)} bytes, new: {'absent' if new is None else len(new)}"
    if isinstance(old, int) or isinstance(new, int):
        return f"    old: {old!r}\n    new: {new!r}"
    if isinstance(old, str):
        old, new = old.encode(), new.encode()
    if text_like(old) and text_like(new):
        lines = list(difflib.unified_diff(old.decode("latin-1").splitlines(), new.decode("latin-1").splitlines(),
                                          "old", "new", n=1, lineterm=""))
        if len(lines) > limit:
            lines = lines[:limit] + [f"... ({len(lines) - limit} more diff lines)"]
        return "\n".join("    " + l[:200] for l in lines)
    at = next((i for i in range(min(len(old), len(new))) if old[i] != new[i]), min(len(old), len(new)))
    lo = max(0, at - 8)
    return (f"    {len(old)} bytes old, {len(new)} new; first difference at byte {at}\n"
            f"    old[{lo}:]: {old[lo:lo + 24].hex(' ')}\n    new[{lo}:]: {new[lo:lo + 24].hex(' ')}")


def differences(c, old, new):
    """The items that differ: (what, old value, new value)."""
    out = []
    for i, (a, b) in enumerate(zip(old["steps"], new["steps"]), 1):
        for key in ("status", "stdout", "stderr"):
            x, y = a[key], b[key]
            if key == "stdout" and c.get("report_stdout"):
                par = c["steps"][i - 1]["sort_stderr"]
                x, y = normalise_report(x, old["files"], par), normalise_report(y, new["files"], par)
            if x != y:
                out.append((f"step {i} {key}", x, y))
    for name in sorted(set(old["files"]) | set(new["files"])):
        a, b = old["files"].get(name), new["files"].get(name)
        if a is None or b is None:
            out.append((f"file {name} made by one build only ({'new' if a is None else 'old'})",
                        None if a is None else a[3], None if b is None else b[3]))
            continue
        if a[0] != b[0] or a[1] != b[1]:
            out.append((f"file {name} kind/mode", f"{a[0]} {a[1]:o}", f"{b[0]} {b[1]:o}"))
        if a[2] != b[2]:
            x, y = a[3], b[3]
            if name in c.get("reports", []) and x is not None and y is not None:
                par = any(s["sort_stderr"] for s in c["steps"])
                x, y = normalise_report(x, old["files"], par), normalise_report(y, new["files"], par)
                if x == y:
                    continue
            out.append((f"file {name} contents", x, y))
    return out


def judge(c, old, new, expected):
    """Each difference with the expectation that accepts it, or None."""
    judged = []
    for what, x, y in differences(c, old, new):
        accepted = None
        for name in expected:
            if EXPECTATIONS[name][0](c, what, x, y, old, new):
                accepted = name
                break
        judged.append((what, x, y, accepted))
    return judged


# ---------------------------------------------------------------------------
# The library: a worker loads one build's libkavlo.so.0 and runs a list of
# cases, printing one JSON line each.

FORMATS = range(1, 10)
OPENERS = ("memory", "file", "stream")
ENCODERS = ("callback", "memory", "file")
LIB_MODES = (-1, 0, 2, 8)
LIBRARY_PICTURES = CONVERT_PICTURES + ["big.pic"]


def library_worker(lib_path, jobs_path):
    import ctypes
    lib = ctypes.CDLL(lib_path)
    libc = ctypes.CDLL(None, use_errno=True)
    libc.fopen.restype = ctypes.c_void_p
    libc.fopen.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    libc.fclose.argtypes = [ctypes.c_void_p]
    P = ctypes.c_void_p
    READ_FN = ctypes.CFUNCTYPE(ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
    WRITE_FN = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)

    class Info(ctypes.Structure):
        _fields_ = [("struct_size", ctypes.c_size_t), ("has_header", ctypes.c_int), ("width", ctypes.c_int),
                    ("height", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("mode", ctypes.c_int),
                    ("colours", ctypes.c_int), ("picture_bytes", ctypes.c_int64),
                    ("file_bytes", ctypes.c_int64), ("missing_bytes", ctypes.c_int64),
                    ("pixels_changed", ctypes.c_int64)]

    class EncodeOptions(ctypes.Structure):
        _fields_ = [("struct_size", ctypes.c_size_t), ("no_text", ctypes.c_int), ("progress", ctypes.c_void_p),
                    ("warning", ctypes.c_void_p), ("user", ctypes.c_void_p)]

    class Image(ctypes.Structure):
        _fields_ = [("struct_size", ctypes.c_size_t), ("width", ctypes.c_int), ("height", ctypes.c_int),
                    ("layout", ctypes.c_int), ("pixels", ctypes.c_void_p), ("stride", ctypes.c_size_t),
                    ("palette", ctypes.c_void_p), ("palette_size", ctypes.c_int)]

    class MakeOptions(ctypes.Structure):
        _fields_ = [("struct_size", ctypes.c_size_t), ("mode", ctypes.c_int), ("nearest", ctypes.c_int)]

    lib.kavlo_open_memory.argtypes = [P, ctypes.c_size_t, ctypes.c_int, ctypes.POINTER(P)]
    lib.kavlo_open_file.argtypes = [P, ctypes.c_int, ctypes.POINTER(P)]
    lib.kavlo_open_stream.argtypes = [READ_FN, P, ctypes.c_int, ctypes.POINTER(P)]
    lib.kavlo_close.argtypes = [P]
    lib.kavlo_last_message.argtypes = [P]
    lib.kavlo_last_message.restype = ctypes.c_char_p
    lib.kavlo_get_info.argtypes = [P, ctypes.POINTER(Info)]
    lib.kavlo_encode_callback.argtypes = [P, ctypes.c_int, ctypes.POINTER(EncodeOptions), WRITE_FN, P]
    lib.kavlo_encode_file.argtypes = [P, ctypes.c_int, ctypes.POINTER(EncodeOptions), P]
    lib.kavlo_encode_memory.argtypes = [P, ctypes.c_int, ctypes.POINTER(EncodeOptions), ctypes.POINTER(P),
                                        ctypes.POINTER(ctypes.c_size_t)]
    lib.kavlo_free.argtypes = [P]
    lib.kavlo_make.argtypes = [ctypes.POINTER(Image), ctypes.POINTER(MakeOptions), ctypes.POINTER(P)]

    scratch = tempfile.mkdtemp(prefix="kavlo-lib-")

    def message(ctx):
        return lib.kavlo_last_message(ctx).decode("latin-1")

    def info_of(ctx):
        info = Info()
        info.struct_size = ctypes.sizeof(Info)
        status = lib.kavlo_get_info(ctx, ctypes.byref(info))
        return [status] + [getattr(info, f) for f, _ in Info._fields_[1:]]

    def open_picture(data, opener, mode, keep):
        ctx = P()
        if opener == "memory":
            buf = ctypes.create_string_buffer(data, max(1, len(data)))
            keep.append(buf)
            status = lib.kavlo_open_memory(ctypes.cast(buf, P), len(data), mode, ctypes.byref(ctx))
        elif opener == "file":
            path = os.path.join(scratch, "in.pic")
            with open(path, "wb") as f:
                f.write(data)
            fp = libc.fopen(path.encode(), b"rb")
            keep.append(("FILE", fp))
            status = lib.kavlo_open_file(fp, mode, ctypes.byref(ctx))
        else:
            # Handed in pieces of at most 7 bytes, as a network might.
            state = {"at": 0}

            def read(user, buffer, size):
                n = min(size, 7, len(data) - state["at"])
                ctypes.memmove(buffer, data[state["at"]:state["at"] + n], n)
                state["at"] += n
                return n
            fn = READ_FN(read)
            keep.append(fn)
            status = lib.kavlo_open_stream(fn, None, mode, ctypes.byref(ctx))
        return status, ctx

    def close(ctx, keep):
        lib.kavlo_close(ctx)
        for k in keep:
            if isinstance(k, tuple):
                libc.fclose(k[1])

    def encode(ctx, fmt, no_text, encoder):
        opts = EncodeOptions()
        opts.struct_size = ctypes.sizeof(EncodeOptions)
        opts.no_text = no_text
        if encoder == "callback":
            pieces = []

            def write(user, data, size):
                pieces.append(ctypes.string_at(data, size))
                return 0
            fn = WRITE_FN(write)
            status = lib.kavlo_encode_callback(ctx, fmt, ctypes.byref(opts), fn, None)
            data = b"".join(pieces)
        elif encoder == "memory":
            out, size = P(), ctypes.c_size_t()
            status = lib.kavlo_encode_memory(ctx, fmt, ctypes.byref(opts), ctypes.byref(out), ctypes.byref(size))
            data = ctypes.string_at(out, size.value) if out.value else None
            lib.kavlo_free(out)
        else:
            path = os.path.join(scratch, "out.bin")
            fp = libc.fopen(path.encode(), b"w+b")
            status = lib.kavlo_encode_file(ctx, fmt, ctypes.byref(opts), fp)
            libc.fclose(fp)
            with open(path, "rb") as f:
                data = f.read()
        return status, message(ctx), data

    def record(data):
        if data is None:
            return None
        keep_bytes = len(data) <= 4096 or data.startswith((b"\x89PNG", b"II*\0", b"MM\0*"))
        return {"size": len(data), "sha": hashlib.sha256(data).hexdigest(),
                "b64": base64.b64encode(data).decode() if keep_bytes else None}

    with open(jobs_path) as f:
        jobs = json.load(f)
    out = sys.stdout
    for job in jobs:
        if job["kind"] == "encode":
            data = base64.b64decode(job["data"])
            for opener in OPENERS:
                for mode in LIB_MODES:
                    for fmt in FORMATS:
                        for no_text in (0, 1):
                            for encoder in ENCODERS:
                                keep = []
                                status, ctx = open_picture(data, opener, mode, keep)
                                r = {"key": f"{job['name']} open={opener} mode={mode} format={fmt} "
                                            f"no_text={no_text} encode={encoder}",
                                     "picture": job["name"], "opener": opener, "mode": mode, "format": fmt,
                                     "no_text": no_text, "encoder": encoder,
                                     "open": status, "open_message": message(ctx) if ctx else None}
                                if status == 0:
                                    r["info"] = info_of(ctx)
                                    st, msg, got = encode(ctx, fmt, no_text, encoder)
                                    r.update(status=st, message=msg, bytes=record(got))
                                    r["info_after"] = info_of(ctx)
                                close(ctx, keep)
                                out.write(json.dumps(r) + "\n")
        else:
            w, h, layout = job["width"], job["height"], job["layout"]
            pixels = base64.b64decode(job["pixels"])
            palette = base64.b64decode(job["palette"]) if job.get("palette") else b""
            pix = ctypes.create_string_buffer(pixels, max(1, len(pixels)))
            pal = ctypes.create_string_buffer(palette, max(1, len(palette)))
            for mode in LIB_MODES + (5,):
                for nearest in (0, 1):
                    image = Image(ctypes.sizeof(Image), w, h, layout, ctypes.cast(pix, P), job["stride"],
                                  ctypes.cast(pal, P) if palette else None, len(palette) // 3)
                    opts = MakeOptions(ctypes.sizeof(MakeOptions), mode, nearest)
                    ctx = P()
                    status = lib.kavlo_make(ctypes.byref(image), ctypes.byref(opts), ctypes.byref(ctx))
                    r = {"key": f"make {job['name']} mode={mode} nearest={nearest}", "make": True,
                         "open": status, "open_message": message(ctx) if ctx else None}
                    if status == 0:
                        r["info"] = info_of(ctx)
                        for fmt in (9, 1, 4):
                            st, msg, got = encode(ctx, fmt, 0, "memory")
                            r[f"format {fmt}"] = [st, msg, record(got)]
                    lib.kavlo_close(ctx)
                    out.write(json.dumps(r) + "\n")
    out.flush()
    shutil.rmtree(scratch, ignore_errors=True)


def make_jobs():
    """kavlo_make's images: indices with a palette, colours, colours with alpha."""
    r = random.Random(9)
    jobs = []
    four = [(0, 0, 0), (255, 0, 0), (0, 255, 0), (255, 255, 255)]
    eight = [(rr, g, b) for b in (0, 255) for g in (0, 255) for rr in (0, 255)]

    def add(name, w, h, layout, pixels, stride, palette=b""):
        jobs.append({"kind": "make", "name": name, "width": w, "height": h, "layout": layout,
                     "pixels": base64.b64encode(pixels).decode(), "stride": stride,
                     "palette": base64.b64encode(palette).decode()})
    flat = lambda cols: b"".join(bytes(c) for c in cols)  # noqa: E731
    add("indices2", 13, 3, 1, bytes(r.randrange(2) for _ in range(13 * 3)), 13, flat([(0, 0, 0), (255, 255, 255)]))
    add("indices4", 11, 4, 1, bytes(r.randrange(4) for _ in range(12 * 4)), 12, flat(four))
    paired = b"".join(bytes(v for v in row for _ in (0, 1)) for row in
                      [[r.randrange(8) for _ in range(5)] for _ in range(3)])
    add("indices8 paired", 10, 3, 1, paired, 10, flat(eight))
    add("indices8 unpaired", 10, 3, 1, bytes(r.randrange(8) for _ in range(30)), 10, flat(eight))
    rgb = bytearray(flat([four[r.randrange(4)] for _ in range(9 * 3)]))
    add("rgb4", 9, 3, 2, bytes(rgb), 27)
    rgb[5 * 3:5 * 3 + 3] = bytes((128, 64, 192))
    add("rgb off palette", 9, 3, 2, bytes(rgb), 27)
    rgba = flat([eight[r.randrange(8)] + (255,) for _ in range(8 * 2)])
    add("rgba8", 8, 2, 3, rgba, 32)
    add("zero width", 0, 3, 2, b"", 0)
    add("indices out of palette", 4, 1, 1, bytes([0, 1, 9, 2]), 4, flat(four))
    return jobs


def run_library(build, fixtures, pics, workers):
    """Runs every library job with one build; returns key -> record."""
    lib = os.path.join(build, "libkavlo.so.0")
    jobs = [[{"kind": "encode", "name": n, "data": base64.b64encode(pics[n]).decode()}]
            for n in LIBRARY_PICTURES]
    jobs.append(make_jobs())
    results = {}

    def one(job):
        fd, path = tempfile.mkstemp(prefix="kavlo-jobs-", suffix=".json", dir=fixtures)
        with os.fdopen(fd, "w") as f:
            json.dump(job, f)
        proc = subprocess.run([sys.executable, os.path.abspath(__file__), "--library-worker", lib, path],
                              capture_output=True, timeout=600)
        os.unlink(path)
        got = {}
        for line in proc.stdout.decode().splitlines():
            r = json.loads(line)
            got[r["key"]] = r
        if proc.returncode != 0:
            got[f"worker {job[0].get('name')}"] = {"key": "worker", "status": proc.returncode,
                                                    "message": proc.stderr.decode(errors="replace")[-400:]}
        return got

    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        for got in pool.map(one, jobs):
            results.update(got)
    return results


def lib_bytes(rec):
    if rec is None:
        return None
    return base64.b64decode(rec["b64"]) if rec.get("b64") is not None else rec["sha"].encode()


def library_rule(c, rule, old_result, new_result, what):
    o, n = old_result["record"], new_result["record"]
    if o is None or n is None:
        return False
    if rule == "auto":
        dump_picture = o.get("info") and o["info"][1] == 0
        # The refusal at opening explains every item of the record.
        return (o.get("mode") == -1 and not o.get("make") and dump_picture and o["open"] == 0
                and n["open"] == -6 and "info" not in n)
    if rule == "memory":
        if o.get("encoder") != "memory" or not o.get("info") or o["info"][1] != 1:
            return False
        missing = o.get("info_after", [0] * 10)[9]
        if missing is None or missing <= 0 or o.get("bytes") is not None or n.get("bytes") is None:
            return False
        twin = new_result["twins"].get(n["key"].replace("encode=memory", "encode=callback"))
        if twin is None or twin.get("bytes") is None:
            return False
        return (n["bytes"]["sha"] == twin["bytes"]["sha"] and n["status"] == twin["status"]
                and n["message"] == twin["message"] and what == "library bytes")
    if rule == "hints":
        if what not in ("library open_message",) or o["open"] != n["open"] or not o.get("make"):
            return False
        a, b = o["open_message"] or "", n["open_message"] or ""
        # The old line in the library's words must be the new one exactly.
        return a != b and in_library_words(a) == b
    return False




def library_differences(old, new, expected):
    """Library results as judged cases, one a record."""
    cases = []
    for key in sorted(set(old) | set(new)):
        o, n = old.get(key), new.get(key)
        c = {"group": "library", "id": key, "steps": [], "judged": []}
        cases.append(c)
        items = []
        if o is None or n is None:
            items.append(("library record present", None if o is None else key, None if n is None else key))
        else:
            for field in ("open", "open_message", "info", "status", "message", "info_after"):
                if o.get(field) != n.get(field):
                    items.append((f"library {field}", json.dumps(o.get(field)), json.dumps(n.get(field))))
            for field in ["bytes"] + [f"format {f}" for f in (9, 1, 4)]:
                a, b = o.get(field), n.get(field)
                if field != "bytes":
                    if a != b and (a is None or b is None or a[:2] != b[:2]):
                        items.append((f"library {field} status", json.dumps(a and a[:2]), json.dumps(b and b[:2])))
                    a, b = a and a[2], b and b[2]
                if (a and a["sha"]) != (b and b["sha"]):
                    items.append(("library bytes", lib_bytes(a), lib_bytes(b)))
        for what, x, y in items:
            accepted = None
            for e in expected:
                rule = EXPECTATIONS[e][0]
                if e == "version":
                    ok = what == "library bytes" and isinstance(x, bytes) and isinstance(y, bytes) and \
                        same_but_version(x, y)
                else:
                    ok = rule(c, what, x, y, {"record": o, "twins": old}, {"record": n, "twins": new})
                if ok:
                    accepted = e
                    break
            c["judged"].append((what, x, y, accepted))
    return cases


# ---------------------------------------------------------------------------
# The run.


def check_build(folder):
    for name in ("kavlo", "libkavlo.so.0"):
        if not os.path.exists(os.path.join(folder, name)):
            sys.exit(f"compare_builds: {folder} holds no {name}: give a build folder")


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--library-worker":
        library_worker(sys.argv[2], sys.argv[3])
        return 0
    parser = argparse.ArgumentParser(description="Compare two builds of kavlo byte for byte.")
    parser.add_argument("--old", help="the build folder of the old program and library")
    parser.add_argument("--new", help="the build folder of the new program and library")
    parser.add_argument("--expect", action="append", default=[], metavar="NAME",
                        help="a difference that is expected, normalised and counted apart (--list-expect)")
    parser.add_argument("--list-expect", action="store_true", help="name the differences --expect knows")
    parser.add_argument("--groups", default="", help="run only these groups, comma-separated")
    parser.add_argument("--jobs", type=int, default=max(1, min(12, (os.cpu_count() or 2) - 2)))
    parser.add_argument("--json", metavar="FILE", help="also write the cases that differ, as JSON")
    parser.add_argument("--details", type=int, default=60, help="print at most this many unexpected differences")
    args = parser.parse_args()
    if args.list_expect:
        for name, (_, text) in EXPECTATIONS.items():
            print(f"{name}: {text}")
        return 0
    if not args.old or not args.new:
        parser.error("--old and --new are needed")
    for e in args.expect:
        if e not in EXPECTATIONS:
            parser.error(f"unknown expectation '{e}'; --list-expect names them")
    check_build(args.old)
    check_build(args.new)
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    started = time.time()
    work = tempfile.mkdtemp(prefix="kavlo-compare-")
    try:
        fixtures = os.path.join(work, "fixtures")
        os.makedirs(fixtures)
        pics = screen_pictures(repo)
        for name, data in pics.items():
            with open(os.path.join(fixtures, name), "wb") as f:
                f.write(data)
        image_names = sorted(images(fixtures))
        groups = [g for g in args.groups.split(",") if g]
        cases = [c for c in all_cases(pics, image_names) if not groups or c["group"] in groups]
        programs = {side: os.path.join(os.path.abspath(b), "kavlo") for side, b in (("old", args.old),
                                                                                    ("new", args.new))}
        order = ["conversions", "inspection", "to-picture", "batch", "pipe", "command-line", "library"]
        counts = {g: [0, 0] for g in order}
        accepted = {e: [] for e in args.expect}
        unexpected = []

        def one(numbered):
            index, c = numbered
            folder = os.path.join(work, f"case{index:05d}")
            old = run_case(programs["old"], folder, fixtures, c)
            new = run_case(programs["new"], folder, fixtures, c)
            return c, judge(c, old, new, args.expect)

        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            judged_cases = list(pool.map(one, enumerate(cases)))
        if not groups or "library" in groups:
            lib_old = run_library(os.path.abspath(args.old), fixtures, pics, args.jobs)
            lib_new = run_library(os.path.abspath(args.new), fixtures, pics, args.jobs)
            for c in library_differences(lib_old, lib_new, args.expect):
                judged_cases.append((c, c["judged"]))
        for c, judged in judged_cases:
            g = counts.setdefault(c["group"], [0, 0])
            g[0] += 1
            if any(a is None for *_, a in judged):
                g[1] += 1
            for what, x, y, a in judged:
                if a is None:
                    unexpected.append((c, what, x, y))
                else:
                    accepted[a].append(f"{c['id']}: {what}")
        print(f"# kavlo builds compared\n\nold: `{args.old}`  new: `{args.new}`  "
              f"expected: {', '.join(args.expect) or 'none'}\n")
        print("| group | cases | differences |\n|---|---:|---:|")
        for g in order:
            if g in counts and (counts[g][0] or not groups):
                print(f"| {g} | {counts[g][0]} | {counts[g][1]} |")
        total = sum(v[0] for v in counts.values())
        print(f"| all | {total} | {sum(v[1] for v in counts.values())} |")
        print("\nA library case is one record: a picture opened one way in one mode and encoded once, or one "
              "kavlo_make with its encodings. Differences count the cases with a difference no --expect "
              "accepts.")
        if args.expect:
            print("\n## Declared differences\n\n| expectation | items accepted | meaning |\n|---|---:|---|")
            for e in args.expect:
                print(f"| {e} | {len(accepted[e])} | {EXPECTATIONS[e][1]} |")
            for e in args.expect:
                if accepted[e]:
                    print(f"\n{e}, first of {len(accepted[e])}:")
                    for line in accepted[e][:5]:
                        print(f"- {line}")
        if unexpected:
            print(f"\n## Unexpected differences ({len(unexpected)} items)\n")
            for c, what, x, y in unexpected[:args.details]:
                argv = " / ".join("kavlo " + " ".join(s["args"]) for s in c["steps"])
                print(f"### {c['group']}: {c['id']}\n{'`' + argv + '`  ' if argv else ''}differs in "
                      f"**{what}**\n```\n{short_diff(x, y)}\n```")
            if len(unexpected) > args.details:
                print(f"\n... and {len(unexpected) - args.details} more items")
        print(f"\n{len(unexpected)} unexpected differences; took {time.time() - started:.0f} s.")
        if args.json:
            with open(args.json, "w") as f:
                json.dump({"unexpected": sorted({f"{c['group']}: {c['id']}" for c, *_ in unexpected}),
                           "accepted": accepted}, f, indent=1)
        return 1 if unexpected else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
