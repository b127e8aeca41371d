#!/usr/bin/python3
"""kavlo beside general converters on the same pixels.

Generates screen pictures of mixed content (flat areas, edges, noisy bands),
the same pixels as PPM/PBM for the peers, then runs every case round-robin
(kavlo, then each peer, repeated) and prints the median throughput of each
in megapixels per second with kavlo's ratio to the peer.

The pipe section (--only pipe) sends many small pictures through one
pipe-mode run, as a front end does, beside as many separate runs of the
program, in pictures per second.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

import numpy as np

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
    peer's input ("ppm" or "pbm" as `peer_input` says), and the peer's output
    is its standard output. kavlo reads the .pic and writes to a file.
    """

    def __init__(self, label, picture, kavlo_options, peers):
        self.label = label
        self.picture = picture
        self.kavlo_options = kavlo_options
        self.peers = peers  # [(name, argv, peer_input)]


# Picture keys: "<colours>c" is 8192 x 8192, "screen" is 512 x 256 in 4 colours.
CASES = [
    Case("PCX", "4c", ["-x"], [("ppmtopcx", ["ppmtopcx", "{in}"], "ppm")]),
    # pnmtotiff as kavlo writes: a palette of the fewest index bits, one strip.
    Case("TIFF none", "4c", ["-Tn"],
         [("pnmtotiff -none", ["pnmtotiff", "-indexbits=1,2,4,8", "-rowsperstrip=8192", "-none", "{in}"], "ppm")]),
    Case("TIFF PackBits", "4c", ["-Tp"],
         [("pnmtotiff -packbits", ["pnmtotiff", "-indexbits=1,2,4,8", "-rowsperstrip=8192", "-packbits", "{in}"], "ppm")]),
    Case("TIFF LZW", "4c", ["-t"],
         [("pnmtotiff -lzw", ["pnmtotiff", "-indexbits=1,2,4,8", "-rowsperstrip=8192", "-lzw", "{in}"], "ppm")]),
    Case("PNG", "4c", ["-p"], [("pnmtopng", ["pnmtopng", "{in}"], "ppm")]),
    Case("GIF", "4c", ["-g"], [("pamtogif", ["pamtogif", "{in}"], "ppm")]),
    Case("EPS", "4c", ["-s"], [("pnmtops -rle", ["pnmtops", "-rle", "-bitspersample=2", "{in}"], "ppm")]),
    Case("BMP", "4c", ["-b"], [("ppmtobmp", ["ppmtobmp", "{in}"], "ppm")]),
    Case("BMP", "2c", ["-b"], [("ppmtobmp", ["ppmtobmp", "{in}"], "pbm")]),
]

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


def run_once(argv, stdout_path):
    with open(stdout_path, "wb") as out:
        start = time.perf_counter()
        done = subprocess.run(argv, stdout=out, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
    if done.returncode not in (0,):
        sys.exit("bench: %s exited with %d" % (" ".join(argv), done.returncode))
    return elapsed


PIPE_REQUESTS = 1000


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


def separate_runs(kavlo, picture, names):
    """One run of the program per picture; returns the total time."""
    start = time.perf_counter()
    for name in names:
        if subprocess.run([kavlo, "-x", picture, name], stderr=subprocess.DEVNULL).returncode != 0:
            sys.exit("bench: kavlo -x %s exited with an error" % picture)
    return time.perf_counter() - start


def bench_pipe(kavlo, work, runs):
    """The 512 x 256 four-colour picture to PCX PIPE_REQUESTS times."""
    paths, _ = write_pictures(work, "screen")
    with open(paths["pic"], "rb") as f:
        picture = f.read()
    folder = os.path.join(work, "pipe")
    os.makedirs(folder, exist_ok=True)
    names = [os.path.join(folder, "%04d.pcx" % i) for i in range(PIPE_REQUESTS)]
    requests = b"".join(b"x " + os.fsencode(name) + b"\n" + picture for name in names)
    piped, separate = [], []
    for _ in range(runs):
        piped.append(pipe_run(kavlo, requests))
        separate.append(separate_runs(kavlo, paths["pic"], names))
    per_second = [PIPE_REQUESTS / statistics.median(t) for t in (piped, separate)]
    print("%-14s %-7s %8d pictures: one -# run %8.0f pictures/s, separate runs %8.0f pictures/s, %5.1fx" % (
        "PCX pipe", "screen", PIPE_REQUESTS, per_second[0], per_second[1], per_second[0] / per_second[1]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--kavlo", required=True, help="the kavlo binary")
    parser.add_argument("--work", required=True, help="folder for pictures and outputs")
    parser.add_argument("--runs", type=int, default=5, help="runs of each command (median)")
    parser.add_argument("--only", help="run only the cases whose format starts with this, or 'pipe'")
    args = parser.parse_args()

    os.makedirs(args.work, exist_ok=True)
    cases = [c for c in CASES if not args.only or c.label.lower().startswith(args.only.lower())]
    pictures = {}
    for key in sorted({c.picture for c in cases}):
        pictures[key] = write_pictures(args.work, key)

    if cases:
        print("%-14s %-7s %10s  %-22s %10s %7s" % ("format", "picture", "kavlo MP/s", "peer", "peer MP/s", "ratio"))
    out = os.path.join(args.work, "out")
    for case in cases:
        paths, pixels = pictures[case.picture]
        commands = [("kavlo", [args.kavlo] + case.kavlo_options + [paths["pic"]], out + ".kavlo")]
        for name, argv, peer_input in case.peers:
            commands.append((name, [a.replace("{in}", paths[peer_input]) for a in argv], out + "." + name))
        times = {name: [] for name, _, _ in commands}
        for _ in range(args.runs):
            for name, argv, path in commands:
                times[name].append(run_once(argv, path))
        mp = {name: pixels / 1e6 / statistics.median(t) for name, t in times.items()}
        for name, _, _ in commands[1:]:
            print("%-14s %-7s %10.1f  %-22s %10.1f %6.1fx" % (
                case.label, case.picture, mp["kavlo"], name, mp[name], mp["kavlo"] / mp[name]))
        sys.stdout.flush()
    if not args.only or args.only.lower() == "pipe":
        bench_pipe(args.kavlo, args.work, args.runs)


if __name__ == "__main__":
    main()
