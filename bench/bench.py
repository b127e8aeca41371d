#!/usr/bin/python3
"""kavlo beside general converters on the same pixels.

Generates screen pictures of mixed content (flat areas, edges, noisy bands)
in each colour mode, the same pixels as PPM/PBM for the netpbm peers (the
Pillow peer, pillow_save.py, unpacks the picture itself), then runs every
case round-robin (kavlo, then each peer, repeated) and prints a table of
median throughputs in megapixels per second with kavlo's ratio to each peer
and, where one is set, whether the target ratio is met.

Sections (--only SECTION runs one; --only FORMAT runs that format's cases):
  large   8192 x 8192 pictures in 2, 4 and 8 colours beside netpbm and Pillow
  pcx     PCX run coding beside writing the same planes uncompressed
  screen  the 512 x 256 picture: whole runs beside the netpbm tool and /bin/true
  memory  peak resident memory of a 32760 x 32767 picture, per format
  pipe    1000 small pictures through one pipe-mode run, to new files and over
          existing ones, beside 1000 runs
  profile where the PNG and TIFF runs spend their time (perf record)
  info    kavlo --info on 10,000 small files beside head and stat on them
  batch   10,000 pictures in one batch run beside separate runs (batch_bench.py)
  archive trees mirrored, --report's cost, durability (archive_bench.py);
          archive-list: --files-from of 1,000,000 names, run only by name
  library libkavlo (through library_bench, --library) beside the program: the
          same encodings, reading every row in each layout, peak memory
  web     the browser page's WebAssembly build (--web, from scripts/web.sh) in
          node beside the program: PCX, GIF and PNG of the 8192 x 8192 pictures
  to-picture  a 4000 x 3000 JPEG to a dithered 512 x 256 screen picture beside
          djpeg decoding it, time and peak memory (to_picture_bench.py)
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import time

import numpy as np

import archive_bench
import batch_bench
import to_picture_bench

# Palettes (r, g, b) by pixel value, as kavlo's colour modes give them.
PALETTES = {
    2: [(0, 0, 0), (255, 255, 255)],
    4: [(0, 0, 0), (255, 0, 0), (0, 255, 0), (255, 255, 255)],
    8: [(255 * (v & 1), 255 * (v >> 1 & 1), 255 * (v >> 2 & 1)) for v in range(8)],
}
MODE_BYTE = {2: 2, 4: 0, 8: 8}


class Case:
    """One format on one picture: kavlo's options and the peers' commands.

    A peer command is an argv list; "{in}" in it is replaced by the path of the
    peer's input ("ppm", "pbm" or "pic" as `peer_input` says), "{out}" by the
    path of its output; a peer without "{out}" writes to its standard output,
    as kavlo does here.
    """

    def __init__(self, label, picture, kavlo_options, peers):
        self.label = label
        self.picture = picture
        self.kavlo_options = kavlo_options
        self.peers = peers  # [(name, argv, peer_input)]


PILLOW_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pillow_save.py")


def pillow(kind):
    return ("Pillow", ["/usr/bin/python3", PILLOW_SCRIPT, kind, "{in}", "{out}"], "pic")


def netpbm_peers(label, picture):
    """The netpbm tool for a format, fed PBM for 2 colours and PPM otherwise."""
    pnm = "pbm" if picture == "2c" else "ppm"
    tiff = ["pnmtotiff", "-indexbits=1,2,4,8", "-rowsperstrip=8192"]
    bits = "-bitspersample=1" if picture == "2c" else "-bitspersample=2"
    argv = {
        "PCX": ["ppmtopcx"],
        "TIFF none": tiff + ["-none"],
        "TIFF PackBits": tiff + ["-packbits"],
        "TIFF LZW": tiff + ["-lzw"],
        "PNG": ["pnmtopng"],
        "GIF": ["pamtogif"],
        "EPS": ["pnmtops", "-rle", bits],
        "BMP": ["ppmtobmp"],
    }[label]
    name = argv[0] + ("".join(" " + a for a in argv[1:] if a in ("-none", "-packbits", "-lzw", "-rle")))
    return [(name, argv + ["{in}"], pnm)]


# Format, kavlo's options, and the Pillow save kind (None: no Pillow peer).
FORMATS = [
    ("PCX", ["-x"], "pcx"),
    ("TIFF none", ["-Tn"], "tiff-none"),
    ("TIFF PackBits", ["-Tp"], "tiff-packbits"),
    ("TIFF LZW", ["-t"], "tiff-lzw"),
    ("PNG", ["-p"], "png"),
    ("GIF", ["-g"], "gif"),
    ("EPS", ["-s"], None),
    ("BMP", ["-b"], "bmp"),
]

# Picture keys: "<colours>c" is 8192 x 8192, "screen" is 512 x 256 in 4 colours.
CASES = [Case(label, picture, options,
              netpbm_peers(label, picture) + ([pillow(kind)] if kind else []))
         for picture in ("4c", "2c", "8c") for label, options, kind in FORMATS]

# The least ratio of kavlo to a peer that each case must reach, by format,
# picture and peer ("netpbm" for the netpbm tool).
TARGETS = {
    ("GIF", "4c", "Pillow"): 2.5,
    ("PCX", "4c", "Pillow"): 8, ("PCX", "4c", "netpbm"): 25,
    ("EPS", "4c", "netpbm"): 5,
    ("BMP", "4c", "Pillow"): 5, ("BMP", "2c", "netpbm"): 1.0,
    ("TIFF none", "4c", "Pillow"): 3, ("TIFF PackBits", "4c", "Pillow"): 3,
    ("TIFF LZW", "4c", "Pillow"): 3,
    ("PNG", "4c", "Pillow"): 2,
}
PCX_RUN_LIMIT = 1.3  # run-coded PCX time over the same planes uncompressed
SCREEN_TARGET = 3.0
# The most a whole 512 x 256 conversion may take, in runs of /bin/true.
STARTUP_LIMITS = {"PCX": 1.7, "BMP": 1.7, "EPS": 1.9, "PNG": 2.1, "GIF": 2.3,
                  "TIFF none": 2.9, "TIFF PackBits": 2.9, "TIFF LZW": 2.9}
PIPE_TARGET = 10.0
MEMORY_LIMIT_MB = 16

SIZES = {"2c": (2, 8192, 8192), "4c": (4, 8192, 8192), "8c": (8, 8192, 8192),
         "screen": (4, 512, 256)}


def mixed_values(colours, width, height, seed=1):
    """Pixel values: flat blocks, diagonal edges and noisy bands in turn."""
    rng = np.random.default_rng(seed)
    values = np.zeros((height, width), dtype=np.uint8)
    band = max(height // 8, 1)
    y = np.arange(height)[:, None]
    x = np.arange(width)[None, :]
    for i, top in enumerate(range(0, height, band)):
        rows = slice(top, min(top + band, height))
        kind = i % 4
        if kind == 0:  # flat rectangles
            values[rows] = ((x // 97 + y[rows] // 61) % colours).astype(np.uint8)
        elif kind == 1:  # diagonal edges
            values[rows] = (((x + y[rows]) // 13) % colours).astype(np.uint8)
        elif kind == 2:  # noise
            values[rows] = rng.integers(0, colours, (rows.stop - rows.start, width), dtype=np.uint8)
        else:  # short runs, like text on a background
            runs = rng.integers(0, colours, (rows.stop - rows.start, (width + 5) // 6), dtype=np.uint8)
            values[rows] = np.repeat(runs, 6, axis=1)[:, :width]
    if colours == 8:  # stored pixels are two output pixels wide
        values[:, 1::2] = values[:, 0::2][:, : width // 2]
    return values


def stored_rows(values, colours):
    """The picture's stored rows, bytesPerLine as small as the mode allows."""
    height, width = values.shape
    pad = (-width) % 8
    v = np.pad(values, ((0, 0), (0, pad)))
    if colours == 2:
        return np.packbits(v & 1, axis=1)
    if colours == 4:
        a = np.packbits(v >> 1 & 1, axis=1)
        b = np.packbits(v & 1, axis=1)
    else:
        stored = v[:, 0::2]  # four stored pixels per byte pair
        spread = np.zeros((height, stored.shape[1] * 2), dtype=np.uint8)
        bits_a = np.zeros_like(spread)
        spread[:, 0::2] = stored & 1
        spread[:, 1::2] = stored >> 2 & 1
        bits_a[:, 0::2] = stored >> 1 & 1
        a = np.packbits(bits_a, axis=1)
        b = np.packbits(spread, axis=1)
    pair = np.empty((height, a.shape[1] * 2), dtype=np.uint8)
    pair[:, 0::2] = a
    pair[:, 1::2] = b
    return pair


def write_pictures(folder, key):
    colours, width, height = SIZES[key]
    values = mixed_values(colours, width, height)
    rows = stored_rows(values, colours)
    header = bytes([0x4A, 0xFC]) + width.to_bytes(2, "big") + height.to_bytes(2, "big") + \
        rows.shape[1].to_bytes(2, "big") + bytes([MODE_BYTE[colours], 0])
    paths = {"pic": os.path.join(folder, key + ".pic"), "ppm": os.path.join(folder, key + ".ppm"),
             "pbm": os.path.join(folder, key + ".pbm")}
    with open(paths["pic"], "wb") as f:
        f.write(header + rows.tobytes())
    rgb = np.array(PALETTES[colours], dtype=np.uint8)[values]
    with open(paths["ppm"], "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + rgb.tobytes())
    if colours == 2:  # PBM: 1 is black
        with open(paths["pbm"], "wb") as f:
            f.write(b"P4\n%d %d\n" % (width, height) + np.packbits(values == 0, axis=1).tobytes())
    return paths, width * height


def run_once(argv, out_path):
    """Runs one command; its output goes to `out_path` ("{out}" or stdout)."""
    uses_out = any("{out}" in a for a in argv)
    argv = [a.replace("{out}", out_path) for a in argv]
    with open(out_path if not uses_out else os.devnull, "wb") as out:
        start = time.perf_counter()
        done = subprocess.run(argv, stdout=out, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("bench: %s exited with %d" % (" ".join(argv), done.returncode))
    return elapsed


def case_commands(kavlo, case, paths, out):
    """(name, argv, output path) for kavlo and each peer of a case."""
    commands = [("kavlo", [kavlo] + case.kavlo_options + [paths["pic"]], out + ".kavlo")]
    for name, argv, peer_input in case.peers:
        commands.append((name, [a.replace("{in}", paths[peer_input]) for a in argv], out + "." + name.replace(" ", "_")))
    return commands


def time_round_robin(commands, runs):
    """Median seconds of each command, run in turn `runs` times."""
    times = {name: [] for name, _, _ in commands}
    for _ in range(runs):
        for name, argv, path in commands:
            times[name].append(run_once(argv, path))
    return {name: statistics.median(t) for name, t in times.items()}


def verdict(ratio, target):
    if target is None:
        return ""
    return "%s (target %gx)" % ("met" if ratio >= target else "MISSED", target)


def bench_large(kavlo, work, cases, runs):
    """8192 x 8192 pictures: megapixels per second of kavlo and its peers."""
    pictures = {key: write_pictures(work, key) for key in sorted({c.picture for c in cases})}
    print("== 8192 x 8192 pictures, median of %d runs, megapixels per second" % runs)
    print("%-14s %-7s %10s  %-22s %10s %7s  %s" % ("format", "picture", "kavlo MP/s", "peer", "peer MP/s", "ratio", ""))
    out = os.path.join(work, "out")
    for case in cases:
        paths, pixels = pictures[case.picture]
        commands = case_commands(kavlo, case, paths, out)
        mp = {name: pixels / 1e6 / t for name, t in time_round_robin(commands, runs).items()}
        for (name, _, _), (_, _, peer_input) in zip(commands[1:], case.peers):
            kind = "Pillow" if name == "Pillow" else "netpbm"
            ratio = mp["kavlo"] / mp[name]
            print("%-14s %-7s %10.1f  %-22s %10.1f %6.1fx  %s" % (
                case.label, case.picture, mp["kavlo"], name, mp[name], ratio,
                verdict(ratio, TARGETS.get((case.label, case.picture, kind)))))
        sys.stdout.flush()


def bench_pcx(inner, work, runs):
    """The 8192 x 8192 four-colour picture through the PCX writer and, for
    comparison, its planes written uncompressed: the inner benchmark's
    BM_PCXPicture, both read from the file and written to a file in the work
    folder, repetitions interleaved at random."""
    paths, _ = write_pictures(work, "4c")
    out = os.path.join(work, "pcx-planes-out")
    env = dict(os.environ, KAVLO_BENCH_PICTURE=paths["pic"], KAVLO_BENCH_OUTPUT=out)
    repetitions = max(3 * runs, 9)
    done = subprocess.run([inner, "--benchmark_filter=BM_PCXPicture", "--benchmark_format=json",
                           "--benchmark_repetitions=%d" % repetitions, "--benchmark_enable_random_interleaving=true"],
                          env=env, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit("bench: %s exited with %d" % (inner, done.returncode))
    times = {}
    for run in json.loads(done.stdout)["benchmarks"]:
        if run.get("run_type") == "iteration":
            times.setdefault(run["run_name"].split("/")[1], []).append(run["real_time"])
    coded, plain = (statistics.median(times[arg]) for arg in ("0", "1"))
    ratio = coded / plain
    print("== PCX run coding, 8192 x 8192 in 4 colours, median of %d, milliseconds" % repetitions)
    print("%-14s %-7s run coded %7.1f  planes uncompressed %7.1f  %5.2fx  %s" % (
        "PCX", "4c", coded, plain, ratio,
        "%s (at most %gx)" % ("met" if ratio <= PCX_RUN_LIMIT else "MISSED", PCX_RUN_LIMIT)))
    sys.stdout.flush()
    if os.path.exists(out):
        os.remove(out)


def bench_screen(kavlo, work, runs):
    """The 512 x 256 screen picture: whole runs beside the netpbm tool and
    /bin/true, the cost of starting any program, all in one round robin."""
    paths, _ = write_pictures(work, "screen")
    runs = max(4 * runs, 20)
    print("== 512 x 256 screen picture, whole runs, median of %d, milliseconds" % runs)
    print("%-14s %9s %9s %7s  %-22s %-22s %9s %7s  %s" % (
        "format", "kavlo ms", "true ms", "ratio", "", "fastest netpbm", "peer ms", "ratio", ""))
    out = os.path.join(work, "screen-out")
    for label, options, _ in FORMATS:
        case = Case(label, "screen", options, netpbm_peers(label, "screen"))
        commands = case_commands(kavlo, case, paths, out) + [("true", ["/bin/true"], out + ".true")]
        medians = time_round_robin(commands, runs)
        name = min((n for n in medians if n not in ("kavlo", "true")), key=medians.get)
        startup = medians["kavlo"] / medians["true"]
        ratio = medians[name] / medians["kavlo"]
        limit = STARTUP_LIMITS[label]
        print("%-14s %9.2f %9.2f %6.1fx  %-22s %-22s %9.2f %6.1fx  %s" % (
            label, 1e3 * medians["kavlo"], 1e3 * medians["true"], startup,
            "%s (at most %gx)" % ("met" if startup <= limit else "MISSED", limit),
            name, 1e3 * medians[name], ratio, verdict(ratio, SCREEN_TARGET)))
        sys.stdout.flush()


MEMORY_SIZE = (32760, 32767)  # 4 colours, bytesPerLine 8190


def write_memory_picture(folder):
    """The 32760 x 32767 four-colour picture (268 MB), made once from a block
    of 256 mixed rows repeated; kept in the work folder, never in git."""
    width, height = MEMORY_SIZE
    path = os.path.join(folder, "memory.pic")
    block = stored_rows(mixed_values(4, width, 256), 4)
    line = block.shape[1]
    if os.path.exists(path) and os.path.getsize(path) == 10 + height * line:
        return path
    with open(path + ".part", "wb") as f:
        f.write(bytes([0x4A, 0xFC]) + width.to_bytes(2, "big") + height.to_bytes(2, "big") +
                line.to_bytes(2, "big") + bytes([0, 0]))
        for top in range(0, height, 256):
            f.write(block[: min(256, height - top)].tobytes())
    os.replace(path + ".part", path)
    return path


def peak_memory(command):
    """Peak resident memory in MB and seconds of a shell command under /usr/bin/time -v."""
    done = subprocess.run(["bash", "-o", "pipefail", "-c", command], stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit("bench: %s exited with %d" % (command, done.returncode))
    fields = dict(line.strip().rsplit(": ", 1) for line in done.stderr.splitlines()
                  if line.startswith("\t") and ": " in line)
    elapsed = fields["Elapsed (wall clock) time (h:mm:ss or m:ss)"].split(":")
    seconds = sum(float(part) * 60 ** i for i, part in enumerate(reversed(elapsed)))
    return int(fields["Maximum resident set size (kbytes)"]) / 1024, seconds


def bench_memory(kavlo, work):
    picture = write_memory_picture(work)
    out = os.path.join(work, "memory-out")
    print("== peak resident memory, %d x %d in 4 colours (bytesPerLine 8190), /usr/bin/time -v" % MEMORY_SIZE)
    print("%-22s %8s %8s  %s" % ("format", "peak MB", "seconds", ""))
    runs = [(label, "/usr/bin/time -v %s %s %s %s" % (kavlo, " ".join(options), picture, out), True)
            for label, options, _ in FORMATS]
    runs.append(("BMP from a pipe", "cat %s | /usr/bin/time -v %s -b > %s" % (picture, kavlo, out), False))
    for label, command, limited in runs:
        mb, seconds = peak_memory(command)
        note = ("under %d MB" % MEMORY_LIMIT_MB if mb < MEMORY_LIMIT_MB else "MISSED: %d MB limit" % MEMORY_LIMIT_MB) \
            if limited else "rows held in memory: the rows are sought bottom first"
        print("%-22s %8.1f %8.2f  %s" % (label, mb, seconds, note))
        sys.stdout.flush()
    os.remove(out)


PIPE_REQUESTS = 1000
PIPE_CALLS_LIMIT = 10         # system calls per request that converts
PIPE_RATE_TARGET = 20000      # requests per second to memory (tmpfs), new files


def pipe_run(kavlo, requests):
    """One pipe-mode run serving `requests`; returns its time."""
    start = time.perf_counter()
    child = subprocess.Popen([kavlo, "-#"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
    table = child.stdout.read(96)
    rest, _ = child.communicate(requests)
    elapsed = time.perf_counter() - start
    if child.returncode != 0 or len(table) != 96 or rest:
        sys.exit("bench: kavlo -# exited with %d" % child.returncode)
    return elapsed


def pipe_system_calls(kavlo, requests, count):
    """System calls of one pipe-mode run serving `requests`, counted by
    strace -c into the file `count`."""
    with open(os.devnull, "wb") as null:
        child = subprocess.run(["strace", "-c", "-o", count, kavlo, "-#"], input=requests, stdout=null,
                               stderr=subprocess.DEVNULL)
    if child.returncode != 0:
        sys.exit("bench: strace kavlo -# exited with %d" % child.returncode)
    with open(count) as f:
        lines = f.read().splitlines()
    os.remove(count)
    # "% time, seconds, usecs/call, calls, errors, total"
    total = [line.split() for line in lines if line.rstrip().endswith("total")]
    return int(total[0][3])


def pipe_calls_per_request(kavlo, picture, folder):
    """System calls per converting request: a run of PIPE_REQUESTS requests
    to new files, less a run of none (the start and the format table)."""
    names = [os.path.join(folder, "calls-%04d.pcx" % i) for i in range(PIPE_REQUESTS)]
    requests = b"".join(b"x " + os.fsencode(name) + b"\n" + picture for name in names)
    count = os.path.join(folder, "strace-count")
    calls = pipe_system_calls(kavlo, requests, count) - pipe_system_calls(kavlo, b"", count)
    for name in names:
        os.remove(name)
    return calls / PIPE_REQUESTS


def separate_runs(kavlo, picture, names):
    """One run of the program per picture; returns the total time."""
    start = time.perf_counter()
    for name in names:
        if subprocess.run([kavlo, "-x", picture, name], stderr=subprocess.DEVNULL).returncode != 0:
            sys.exit("bench: kavlo -x %s exited with an error" % picture)
    return time.perf_counter() - start


def bench_pipe_in(kavlo, picture_path, folder, runs):
    """Pictures per second, outputs in `folder`: of one -# run whose outputs
    do not exist yet, of one whose outputs exist (each replaced), and of
    separate runs over existing outputs."""
    with open(picture_path, "rb") as f:
        picture = f.read()
    os.makedirs(folder, exist_ok=True)
    names = [os.path.join(folder, "%04d.pcx" % i) for i in range(PIPE_REQUESTS)]
    requests = b"".join(b"x " + os.fsencode(name) + b"\n" + picture for name in names)
    new, existing, separate = [], [], []
    for _ in range(runs):
        for name in names:
            if os.path.exists(name):
                os.remove(name)
        new.append(pipe_run(kavlo, requests))
        existing.append(pipe_run(kavlo, requests))
        separate.append(separate_runs(kavlo, picture_path, names))
    for name in names:
        os.remove(name)
    return [PIPE_REQUESTS / statistics.median(t) for t in (new, existing, separate)]


def bench_pipe(kavlo, work, runs):
    """The 512 x 256 four-colour picture to PCX PIPE_REQUESTS times, the
    outputs in the work folder and, where there is one, in memory (tmpfs):
    the file system's share of each picture shows in the difference, and
    in that between outputs that exist and outputs that do not."""
    paths, _ = write_pictures(work, "screen")
    folders = [("disk", os.path.join(work, "pipe"))]
    if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK):
        folders.append(("memory", os.path.join("/dev/shm", "kavlo-bench-pipe-%d" % os.getpid())))
    print("== pipe mode, median of %d runs" % runs)
    for where, folder in folders:
        new, existing, separate = bench_pipe_in(kavlo, paths["pic"], folder, runs)
        ratio = existing / separate
        print("%-14s %-7s %8d pictures to %-6s: one -# run %8.0f pictures/s to new files, %8.0f over existing "
              "ones, separate runs %8.0f pictures/s, %5.1fx  %s" % ("PCX pipe", "screen", PIPE_REQUESTS, where, new,
                                                                   existing, separate, ratio,
                                                                   verdict(ratio, PIPE_TARGET)))
        if where == "memory":
            print("%-14s %-7s %8d pictures to memory: %8.0f pictures/s to new files  %s (at least %d)" % (
                "PCX pipe", "screen", PIPE_REQUESTS, new, "met" if new >= PIPE_RATE_TARGET else "MISSED",
                PIPE_RATE_TARGET))
            with open(paths["pic"], "rb") as f:
                calls = pipe_calls_per_request(kavlo, f.read(), folder)
            print("%-14s %-7s %8d pictures to memory: %6.2f system calls a request (strace -c)  %s" % (
                "PCX pipe", "screen", PIPE_REQUESTS, calls,
                "%s (at most %d)" % ("met" if calls <= PIPE_CALLS_LIMIT else "MISSED", PIPE_CALLS_LIMIT)))
        sys.stdout.flush()
        if where == "memory":
            os.rmdir(folder)


# The libraries whose work the PNG and TIFF writers hand over.
LIBRARIES = ("libpng16", "libtiff", "libz")
PROFILE_LIMIT = 15.0  # per cent of the run outside LIBRARIES


def classify_samples(script):
    """Per cent of perf samples by where they fall: "libraries" when a library
    frame is anywhere on the stack (its own work, and the C library and the
    kernel working for it, such as writing the file), else by the innermost
    frame: "kavlo", "libc", "loader" or "kernel"."""
    counts = {}
    for sample in script.split("\n\n"):
        dsos = [os.path.basename(line[line.rfind("(") + 1:line.rfind(")")])
                for line in sample.splitlines() if line.strip().endswith(")")]
        dsos = [d for d in dsos if d != "inlined"]
        if not dsos:
            continue
        if any(d.startswith(LIBRARIES) for d in dsos):
            where = "libraries"
        elif dsos[0].startswith("[kernel"):
            where = "kernel"
        elif dsos[0].startswith("ld-linux"):
            where = "loader"
        elif dsos[0].startswith("libc"):
            where = "libc"
        else:
            where = "kavlo"
        counts[where] = counts.get(where, 0) + 1
    total = sum(counts.values()) or 1
    return {k: 100.0 * v / total for k, v in counts.items()}


def bench_profile(kavlo, work):
    """Where the PNG and TIFF runs spend their time, sampled with perf and
    its stacks: the share inside libpng, libtiff and zlib (with what they
    call, such as the kernel writing the file) and the share outside."""
    paths, _ = write_pictures(work, "4c")
    data = os.path.join(work, "perf.data")
    out = os.path.join(work, "profile-out")
    print("== profile, 8192 x 8192 in 4 colours, perf record with stacks (per cent of samples)")
    print("%-14s %9s | %7s %7s %7s %7s %8s  %s" % (
        "format", "libraries", "kavlo", "libc", "loader", "kernel", "outside", ""))
    for label, options, _ in FORMATS:
        if label not in ("TIFF none", "TIFF PackBits", "TIFF LZW", "PNG"):
            continue
        record = subprocess.run(["perf", "record", "-q", "-F", "5000", "--call-graph", "dwarf,8192",
                                 "-o", data, "--", kavlo] + options + [paths["pic"], out],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if record.returncode != 0:
            print("%-14s perf record failed: %s" % (label, " ".join(record.stderr.split()[-12:])))
            continue
        script = subprocess.run(["perf", "script", "-i", data, "-F", "ip,dso"],
                                capture_output=True, text=True).stdout
        share = classify_samples(script)
        outside = 100.0 - share.get("libraries", 0.0)
        print("%-14s %8.1f%% | %6.1f%% %6.1f%% %6.1f%% %6.1f%% %7.1f%%  %s" % (
            label, share.get("libraries", 0.0), share.get("kavlo", 0.0), share.get("libc", 0.0),
            share.get("loader", 0.0), share.get("kernel", 0.0), outside,
            "met" if outside <= PROFILE_LIMIT else "MISSED (at most %g%%)" % PROFILE_LIMIT))
        sys.stdout.flush()
    for path in (data, out):
        if os.path.exists(path):
            os.remove(path)


INFO_FILES = 10000


def write_info_files(folder):
    """10,000 small inputs, made once: pictures in each mode, some cut short,
    and headerless dumps."""
    os.makedirs(folder, exist_ok=True)
    names = [os.path.join(folder, "%05d.pic" % i) for i in range(INFO_FILES)]
    if not os.path.exists(names[-1]):
        rng = np.random.default_rng(3)
        for i, name in enumerate(names):
            rows = rng.integers(0, 256, 64 * (i % 32 + 1), dtype=np.uint8).tobytes()
            kind = i % 4
            if kind == 3:  # a dump, its first byte clear of every file signature
                data = b"\0" + rows[1:]
            else:
                height = len(rows) // 64 + (i % 8 == 0)  # every eighth lacks a row
                data = bytes([0x4A, 0xFC, 1, 0, height >> 8, height & 255, 0, 64, (0, 2, 8)[kind], 0]) + rows
            with open(name, "wb") as f:
                f.write(data)
    return names


def bench_info(kavlo, work, runs):
    """--info reads 10 bytes and the size of each file: beside head, which
    opens and reads each file's first bytes, and stat, which asks its size."""
    names = write_info_files(os.path.join(work, "info"))
    commands = [
        ("kavlo --info", [kavlo, "--info"] + names, os.devnull),
        ("head -c 10", ["head", "-q", "-c", "10"] + names, os.devnull),
        ("stat -c %s", ["stat", "-c", "%s"] + names, os.devnull),
    ]
    # kavlo exits 0: every input is a picture (short ones are reported, not refused).
    medians = time_round_robin(commands, max(runs, 10))
    print("== --info on %d files, median of %d runs, milliseconds" % (INFO_FILES, max(runs, 10)))
    for name, _, _ in commands:
        print("%-14s %9.1f ms  %6.2f us a file  %5.2fx kavlo's time" % (
            name, 1e3 * medians[name], 1e6 * medians[name] / INFO_FILES, medians[name] / medians["kavlo --info"]))
    sys.stdout.flush()


def bench_library(kavlo, library, work, runs):
    """libkavlo as a program that links it uses it (bench/library_bench.c):
    each encoding of the 8192 x 8192 four-colour picture and of the screen
    picture beside the same conversion by kavlo, in one round robin; every
    row read in each layout; peak memory of encoding the 32760 x 32767
    picture, which must stay as flat as the program's."""
    print("== libkavlo beside kavlo, median of %d runs, milliseconds" % runs)
    print("%-14s %-7s %10s %10s %7s" % ("format", "picture", "kavlo ms", "library ms", "ratio"))
    pictures = {key: write_pictures(work, key) for key in ("4c", "screen")}
    for key, (paths, _) in pictures.items():
        out = os.path.join(work, "library-out")
        for label, options, _ in FORMATS:
            commands = [("kavlo", [kavlo] + options + [paths["pic"], "{out}"], out + ".kavlo"),
                        ("library", [library, "encode"] + options + [paths["pic"], "{out}"], out + ".library")]
            medians = time_round_robin(commands, runs)
            print("%-14s %-7s %10.2f %10.2f %6.2fx" % (label, key, 1e3 * medians["kavlo"], 1e3 * medians["library"],
                                                      medians["library"] / medians["kavlo"]))
            sys.stdout.flush()
        for path in (out + ".kavlo", out + ".library"):
            if os.path.exists(path):
                os.remove(path)
    paths, pixels = pictures["4c"]
    print("== libkavlo reading every row of the 8192 x 8192 four-colour picture, median of %d runs" % runs)
    print("%-14s %10s %10s" % ("layout", "ms", "MP/s"))
    for layout in ("stored", "indices", "rgb", "rgba"):
        medians = time_round_robin([(layout, [library, "rows", layout, paths["pic"]], os.devnull)], runs)
        print("%-14s %10.2f %10.1f" % (layout, 1e3 * medians[layout], pixels / 1e6 / medians[layout]))
        sys.stdout.flush()
    picture = write_memory_picture(work)
    out = os.path.join(work, "memory-out")
    print("== libkavlo peak resident memory, %d x %d in 4 colours, /usr/bin/time -v" % MEMORY_SIZE)
    print("%-22s %8s %8s  %s" % ("format", "peak MB", "seconds", ""))
    for label, options, _ in FORMATS:
        mb, seconds = peak_memory("/usr/bin/time -v %s encode %s %s %s" % (library, " ".join(options), picture, out))
        note = "under %d MB" % MEMORY_LIMIT_MB if mb < MEMORY_LIMIT_MB else "MISSED: %d MB limit" % MEMORY_LIMIT_MB
        print("%-22s %8.1f %8.2f  %s" % (label, mb, seconds, note))
        sys.stdout.flush()
    os.remove(out)


def bench_web(kavlo, web, work, runs):
    """The browser page's converters (libkavlo in WebAssembly, in node 20)
    beside the program on the 8192 x 8192 pictures, in paired runs taken in
    turn: megapixels per second of each, the program's whole run against
    the page's first conversion (its module already started, as in the
    page) and its second, once V8 has compiled the busy functions fully.
    Target: at least 0.3 of the program's rate. PNG is the page's own file,
    deflated by node's CompressionStream, so only its pixels are compared."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "web_bench.js")
    print("== the page's WebAssembly beside the program, 8192 x 8192, median of %d paired runs" % runs)
    print("%-7s %-7s %10s %14s %7s %15s %7s  %s" % ("format", "picture", "kavlo MP/s", "wasm first MP/s", "ratio",
                                                   "wasm second MP/s", "ratio", "target 0.3x"))
    for key in ("4c", "2c", "8c"):
        paths, pixels = write_pictures(work, key)
        for label, option, extension in (("PCX", "-x", "pcx"), ("GIF", "-g", "gif"), ("PNG", "-p", "png")):
            native_out = os.path.join(work, "web-native." + extension)
            wasm_out = os.path.join(work, "web-wasm." + extension)
            native, first, second = [], [], []
            for _ in range(runs):
                native.append(run_once([kavlo, "--quiet", option, paths["pic"], "{out}"], native_out))
                done = subprocess.run(["node", script, web, extension, paths["pic"], wasm_out],
                                      capture_output=True, text=True)
                if done.returncode != 0:
                    sys.exit("bench: web_bench.js: " + done.stderr.strip())
                times = json.loads(done.stdout)
                first.append(times["first"])
                second.append(times["second"])
            if extension != "png":
                with open(native_out, "rb") as a, open(wasm_out, "rb") as b:
                    if a.read() != b.read():
                        sys.exit("bench: the page's %s of %s differs from the program's" % (label, key))
            native_mp = pixels / 1e6 / statistics.median(native)
            first_mp = pixels / 1e6 / statistics.median(first)
            second_mp = pixels / 1e6 / statistics.median(second)
            verdicts = ["met" if mp / native_mp >= 0.3 else "MISSED" for mp in (first_mp, second_mp)]
            print("%-7s %-7s %10.1f %14.1f %6.2fx %15.1f %6.2fx  first %s, second %s" % (
                label, key, native_mp, first_mp, first_mp / native_mp, second_mp, second_mp / native_mp, *verdicts))
            sys.stdout.flush()
            os.remove(native_out)
            os.remove(wasm_out)

SECTIONS = ("large", "pcx", "screen", "memory", "pipe", "profile", "info", "batch", "archive", "archive-list",
            "library", "web", "to-picture")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kavlo", required=True, help="the kavlo binary")
    parser.add_argument("--inner", help="the inner pieces' benchmark (for the pcx section)")
    parser.add_argument("--library", help="bench/library_bench.c built against libkavlo (for the library section)")
    parser.add_argument("--web", help="the browser page's build folder, from scripts/web.sh (for the web section)")
    parser.add_argument("--work", required=True, help="folder for pictures and outputs")
    parser.add_argument("--runs", type=int, default=5, help="runs of each command (median)")
    parser.add_argument("--only", help="run only the cases whose format starts with this, or one section: " +
                        ", ".join(SECTIONS))
    parser.add_argument("--pictures", default="4c,2c,8c", help="8192 x 8192 pictures to use: 2c, 4c, 8c")
    args = parser.parse_args()

    os.makedirs(args.work, exist_ok=True)
    kavlo = os.path.abspath(args.kavlo)
    only = (args.only or "").lower()
    sections = [only] if only in SECTIONS else [s for s in SECTIONS if s != "archive-list"]
    wanted = args.pictures.split(",")
    cases = [c for c in CASES if c.picture in wanted and (only in SECTIONS or c.label.lower().startswith(only))]
    print("kavlo %s on %d cores (%s)" % (kavlo, os.cpu_count(), os.uname().release))
    if "large" in sections and cases:
        bench_large(kavlo, args.work, cases, args.runs)
    if only in SECTIONS or not only:
        if "pcx" in sections and args.inner:
            bench_pcx(os.path.abspath(args.inner), args.work, args.runs)
        if "screen" in sections:
            bench_screen(kavlo, args.work, args.runs)
        if "memory" in sections:
            bench_memory(kavlo, args.work)
        if "pipe" in sections:
            bench_pipe(kavlo, args.work, args.runs)
        if "profile" in sections:
            bench_profile(kavlo, args.work)
        if "info" in sections:
            bench_info(kavlo, args.work, args.runs)
        if "batch" in sections:
            batch_bench.bench_batch(kavlo, args.work, args.runs)
        if "archive" in sections or "archive-list" in sections:
            archive_bench.bench_archive(kavlo, args.work, args.runs, only)
        if "library" in sections and args.library:
            bench_library(kavlo, os.path.abspath(args.library), args.work, args.runs)
        if "web" in sections and args.web:
            bench_web(kavlo, os.path.abspath(args.web), args.work, args.runs)
        if "to-picture" in sections:
            to_picture_bench.bench_to_picture(kavlo, args.work, args.runs, peak_memory, time_round_robin)


if __name__ == "__main__":
    main()
