#!/usr/bin/python3
"""A batch's --report read by Python's json for every status, its digests
against hashlib, the report and summary of a run ended by SIGINT and
SIGTERM and --update after it, and the order of fsync, rename and syncfs
seen by strace.  Usage: archive_report_test.py KAVLO"""
import hashlib
import json
import os
import random
import re
import signal
import struct
import subprocess
import sys
import tempfile
import time

KAVLO = os.path.abspath(sys.argv[1])
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def picture(width, height, mode, seed):
    bpl = (width * (2 if mode == 0 else 1) + 7) // 8  # modes 0 and 2
    rows = bytes((seed * 31 + i * 7) & 0xFF for i in range(height * bpl))
    return struct.pack(">BBhhhBB", 0x4A, 0xFC, width, height, bpl, mode, 0) + rows


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def report_lines(path):
    with open(path, "rb") as f:
        return [json.loads(line) for line in f.read().decode("utf-8").splitlines()]


def every_status(work):
    os.makedirs(f"{work}/in")
    names = ["good.pic", "short.pic", "kept.pic", "fresh.pic", "text.txt", "odd\xff.pic".encode("latin-1")]
    with open(f"{work}/in/good.pic", "wb") as f:
        f.write(picture(40, 3, 0, 1))
    with open(f"{work}/in/short.pic", "wb") as f:
        f.write(picture(40, 3, 2, 2)[:-4])
    for name, seed in (("kept.pic", 3), ("fresh.pic", 4)):
        with open(f"{work}/in/{name}", "wb") as f:
            f.write(picture(24, 2, 0, seed))
    with open(f"{work}/in/text.txt", "w") as f:
        f.write("not a picture\n")
    with open(os.path.join(os.fsencode(work), b"in/odd\xff.pic"), "wb") as f:
        f.write(picture(16, 1, 0, 5))
    os.makedirs(f"{work}/out")
    subprocess.run([KAVLO, "-x", "--dir=out", "in/fresh.pic"], cwd=work, check=True, stderr=subprocess.DEVNULL)
    with open(f"{work}/out/kept.pcx", "wb") as f:
        f.write(b"old")
    # fresh.pcx and kept.pcx, newer than their inputs, are up to date.
    run = subprocess.run([KAVLO, "-x", "--dir=out", "--recursive", "--update", "--report=report.jsonl", "in"],
                         cwd=work, capture_output=True)
    check(run.returncode == 1, f"every status: exit {run.returncode}")
    lines = report_lines(f"{work}/report.jsonl")
    version = subprocess.run([KAVLO, "--version"], capture_output=True, text=True).stdout.splitlines()[0]
    totals = lines[-1]
    check(totals["totals"] == {"converted": 2, "failed": 1, "upToDate": 2, "kept": 0, "passedOver": 1,
                               "notStarted": 0}, f"totals {totals}")
    check(totals["interrupted"] is False and totals["allNamesRead"] is True, f"totals {totals}")
    by_name = {line["input"].encode("utf-8", "surrogateescape"): line for line in lines[:-1]}
    check(sorted(line["index"] for line in lines[:-1]) == list(range(6)), "indexes")
    statuses = {name.decode("latin-1"): by_name[b"in/" + name]["status"] for name in
                [n if isinstance(n, bytes) else n.encode() for n in names]}
    check(statuses == {"good.pic": "converted", "short.pic": "failed", "kept.pic": "up to date",
                       "fresh.pic": "up to date", "text.txt": "passed over", "odd\xff.pic": "converted"},
          f"statuses {statuses}")
    for name, line in by_name.items():
        path = os.path.join(os.fsencode(work), name)
        check(line["inputSHA256"] == sha(path), f"{name}: input digest")
        if line["output"] is not None and line["outputSHA256"] is not None:
            output = os.path.join(os.fsencode(work), line["output"].encode("utf-8", "surrogateescape"))
            check(line["outputSHA256"] == sha(output), f"{name}: output digest")
            check(line["outputBytes"] == os.path.getsize(output), f"{name}: output bytes")
        check(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", line["time"]) is not None, "time")
        check(line["version"] == version, f"{name}: version {line['version']!r}, --version {version!r}")
    short = by_name[b"in/short.pic"]
    check(short["missing"] == 4 and short["width"] == 40 and short["mode"] == 2 and short["colours"] == 2,
          f"short {short}")
    check(short["error"] == "in/short.pic: input ends 4 bytes before the end of the picture", short["error"])
    # A file the walk found that is no picture: passed over, with why, and
    # its digest, as an inventory wants it.
    text = by_name[b"in/text.txt"]
    check(text["outputSHA256"] is None and text["width"] is None and text["output"] is None, f"text {text}")
    check(text["error"] is None and text["reason"] == "no picture header", f"text {text}")
    check(all(line["reason"] is None for name, line in by_name.items() if name != b"in/text.txt"), "reasons")
    # --no-clobber on the next run: the existing outputs kept, as they are.
    run = subprocess.run([KAVLO, "-x", "--dir=out", "--recursive", "--no-clobber", "--report=-", "in"],
                         cwd=work, capture_output=True)
    lines = [json.loads(line) for line in run.stdout.decode().splitlines()]
    kept = [line for line in lines[:-1] if line["status"] == "kept"]
    check(len(kept) == 5 and lines[-1]["totals"]["kept"] == 5, f"kept {lines[-1]}")
    check(all(line["outputSHA256"] == sha(os.path.join(work, line["output"].encode("utf-8", "surrogateescape")
                                                       .decode("utf-8", "surrogateescape")))
              for line in kept), "kept digests")


def every_format(work):
    """Each format's outputs against hashlib: a small picture, whose file is
    still all in the program's buffer when it is finished, and one whose
    file is larger than the buffer; TIFF writes part of its file through
    the descriptor."""
    folder = f"{work}/formats"
    os.makedirs(folder)
    # Noise, which no format makes smaller than the 1.2 MB of its rows.
    noise = random.Random(7).randbytes(1024 * 1200)
    pictures = {"small.pic": picture(40, 3, 0, 1), "large.pic": picture(4096, 1200, 0, 2)[:10] + noise}
    for name, data in pictures.items():
        with open(f"{folder}/{name}", "wb") as f:
            f.write(data)
    for option in ("-x", "-b", "-g", "-p", "-s", "-t", "-Tp", "-Tn"):
        out = f"{folder}/out{option}"
        os.makedirs(out)
        run = subprocess.run([KAVLO, option, "--quiet", f"--dir={out}", f"--report={out}.jsonl", "small.pic",
                              "large.pic"], cwd=folder, capture_output=True)
        check(run.returncode == 0, f"{option}: exit {run.returncode} {run.stderr!r}")
        lines = report_lines(f"{out}.jsonl")[:-1]
        check(len(lines) == 2, f"{option}: {len(lines)} lines")
        sizes = []
        for line in lines:
            output = os.path.join(folder, line["output"])
            sizes.append(os.path.getsize(output))
            check(line["outputSHA256"] == sha(output), f"{option} {line['input']}: output digest")
            check(line["outputBytes"] == sizes[-1], f"{option} {line['input']}: output bytes")
            check(line["inputSHA256"] == sha(os.path.join(folder, line["input"])), f"{option}: input digest")
        check(max(sizes) > 1 << 20, f"{option}: no output larger than the buffer ({sizes})")


def interrupted(work, sig):
    """Pictures fed slowly through FIFOs keep the batch busy when the signal
    comes; the summary says what was done, the report holds every finished
    picture and the totals, and --update afterwards converts the rest."""
    folder = f"{work}/{sig.name}"
    os.makedirs(folder)
    names = []
    for n in range(20):
        names.append(f"{n:02}.pic")
        with open(f"{folder}/{names[-1]}", "wb") as f:
            f.write(picture(64, 4, 0, n))
    for n in range(2):
        names.insert(5 + n, f"slow{n}.pic")
        os.mkfifo(f"{folder}/slow{n}.pic")
    child = subprocess.Popen([KAVLO, "-x", "--jobs=2", "--report=r.jsonl", "--batch"] + names, cwd=folder,
                             stderr=subprocess.PIPE)
    feeds = [open(f"{folder}/slow{n}.pic", "wb") for n in range(2)]
    for feed in feeds:
        feed.write(picture(64, 400, 0, 9)[:100])
        feed.flush()
    deadline = time.time() + 30
    while time.time() < deadline and sum(1 for n in os.listdir(folder) if n.endswith(".pcx")) < 5:
        time.sleep(0.01)
    time.sleep(0.2)
    child.send_signal(sig)
    err = child.stderr.read().decode()
    status = child.wait()
    for feed in feeds:
        feed.close()
    check(status == 128 + sig, f"{sig.name}: status {status}")
    lines = report_lines(f"{folder}/r.jsonl")
    done = [line for line in lines[:-1]]
    check(err == f"kavlo: interrupted: {len(done)} converted, 0 failed, {22 - len(done)} not started\n",
          f"{sig.name}: {err!r}")
    check(lines[-1]["interrupted"] is True and lines[-1]["signal"] == sig.name[3:], f"{sig.name}: {lines[-1]}")
    check(len(done) == 5, f"{sig.name}: {len(done)} finished")
    check(not [n for n in os.listdir(folder) if n.startswith(".")], f"{sig.name}: temporaries left")
    for n in range(2):
        os.remove(f"{folder}/slow{n}.pic")
        with open(f"{folder}/slow{n}.pic", "wb") as f:
            f.write(picture(64, 4, 0, 30 + n))
    run = subprocess.run([KAVLO, "-x", "--update", "--batch"] + names, cwd=folder, capture_output=True)
    check(run.stderr.decode() == f"kavlo: 17 converted, 5 up to date\n", f"{sig.name}: resumed {run.stderr!r}")


def durability(work):
    """fsync of the file, its rename, fsync of the folder with --sync (one
    conversion and a batch); syncfs before the summary in any batch."""
    folder = f"{work}/sync"
    os.makedirs(folder)
    with open(f"{folder}/a.pic", "wb") as f:
        f.write(picture(32, 2, 0, 1))
    cases = [(["-x", "--sync", "a.pic", "a.pcx"], ["fsync", "rename", "fsync"]),
             (["-x", "--sync", "--batch", "a.pic"], ["fsync", "rename", "fsync", "syncfs", "write-summary"]),
             (["-x", "--batch", "a.pic"], ["rename", "syncfs", "write-summary"]),
             (["-x", "a.pic", "a.pcx"], ["rename"])]
    for args, want in cases:
        # The rename is renameat, within the output's folder.
        run = subprocess.run(["strace", "-f", "-qq", "-e", "trace=fsync,fdatasync,syncfs,rename,renameat,renameat2,write",
                              "-e", "signal=none", KAVLO] + args, cwd=folder, capture_output=True, text=True)
        seen = []
        for line in run.stderr.splitlines():
            call = re.search(r"\b(fsync|fdatasync|syncfs|rename|write)(?:at2?)?\(", line)
            if not call:
                continue
            if call.group(1) == "write":
                if "kavlo: 1 converted" in line:
                    seen.append("write-summary")
            else:
                seen.append(call.group(1))
        check(seen == want, f"{args}: {seen} instead of {want}")


with tempfile.TemporaryDirectory() as work:
    every_status(work)
    every_format(work)
    interrupted(work, signal.SIGINT)
    interrupted(work, signal.SIGTERM)
    durability(work)
for failure in failures:
    print("FAILED:", failure, file=sys.stderr)
sys.exit(1 if failures else 0)
