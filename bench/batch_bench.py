"""The batch section of bench.py: 10,000 pictures converted by one batch run,
beside separate runs of the program on the same pictures.

Pictures: 512 x 256 in 2, 4 and 8 colours in turn, each its own bytes, and
every thousandth 2048 x 1024; all in one folder of the work folder. Outputs
go into one folder, in memory (tmpfs) and on the work folder's file system.
Timed, in turn and repeated, each into an emptied output folder:
  default   kavlo TYPE --dir=OUT NAME...             (a job per CPU)
  jobs=1    kavlo TYPE --jobs=1 --dir=OUT NAME...
  xargs     xargs -P CPUS -n 1 kavlo TYPE --dir=OUT  (a run per picture)
  loop      for f in ...; do kavlo TYPE --dir=OUT "$f"; done, on 1,000 names
with the cores the default run kept busy, then its peak memory. Two
references show where the time of a batch into one folder goes: 8 x 1
pictures into one folder (the folder's own cost of making and renaming
files, the conversion all but free), and the pictures in 100 folders with
the outputs beside them.
"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import time

import numpy as np

import bench

PICTURES = 10000
LARGE_EVERY = 1000
LOOP_PICTURES = 1000
FOLDERS = 100
FORMATS = [("PCX", "-x"), ("PNG", "-p")]

XARGS_TARGET = 30.0       # default batch over xargs -P CPUS of separate runs
EFFICIENCY_TARGET = 0.6   # default batch over CPUS x the --jobs=1 rate
LOOP_TARGET = 10.0        # --jobs=1 over a shell loop of separate runs
MEMORY_MB_PER_JOB = 16.0


def picture_bytes(colours, width, height, seed):
    rows = bench.stored_rows(bench.mixed_values(colours, width, height, seed), colours)
    header = bytes([0x4A, 0xFC]) + width.to_bytes(2, "big") + height.to_bytes(2, "big") + \
        rows.shape[1].to_bytes(2, "big") + bytes([bench.MODE_BYTE[colours], 0])
    return header, rows


def write_batch(folder, count, size=(512, 256)):
    """`count` pictures in `folder`, kept when they are there already; each
    differs from the one of the same mode before in one stored row."""
    os.makedirs(folder, exist_ok=True)
    names = [os.path.join(folder, "%05d.pic" % i) for i in range(count)]
    if all(os.path.exists(n) for n in (names[0], names[-1])) and len(os.listdir(folder)) == count:
        return names
    bases = {}
    for colours in (2, 4, 8):
        bases[colours] = picture_bytes(colours, size[0], size[1], colours)
        bases[colours, "large"] = picture_bytes(colours, 2048, 1024, colours)
    for i, name in enumerate(names):
        colours = (2, 4, 8)[i % 3]
        large = size == (512, 256) and i % LARGE_EVERY == LARGE_EVERY - 1
        header, rows = bases[(colours, "large") if large else colours]
        rows = rows.copy()
        rows[(i // 3) % rows.shape[0]] ^= np.uint8(i % 251 + 1)
        with open(name, "wb") as f:
            f.write(header + rows.tobytes())
    return names


def spread(names, folder):
    """`names` dealt in turn into FOLDERS folders under `folder`: hard links,
    or copies on another file system."""
    shutil.rmtree(folder, ignore_errors=True)
    copies = []
    for i, name in enumerate(names):
        sub = os.path.join(folder, "%03d" % (i % FOLDERS))
        os.makedirs(sub, exist_ok=True)
        copies.append(os.path.join(sub, os.path.basename(name)))
        try:
            os.link(name, copies[-1])
        except OSError:
            shutil.copyfile(name, copies[-1])
    return sorted(copies)  # as a shell's wildcard lists them: folder by folder


def emptied(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    return folder


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


# The processor time of the last timed run, in seconds: with the elapsed
# time it shows how many cores a run kept busy.
last_cpu = 0.0


def timed(argv, stdin=None):
    global last_cpu
    cpu = children_cpu()
    start = time.perf_counter()
    done = subprocess.run(argv, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    last_cpu = children_cpu() - cpu
    if done.returncode != 0:
        sys.exit("bench: %s ... exited with %d" % (" ".join(argv[:6]), done.returncode))
    return elapsed


def commands(kavlo, option, out, names, cpus):
    """(name, pictures, run) for each way of converting `names` into `out`."""
    batch = [kavlo, option, "--dir=" + out]
    loop = 'k=$1; o=$2; t=$3; shift 3; for f in "$@"; do "$k" "$t" --dir="$o" "$f" || exit 1; done'
    return [
        ("default", len(names), lambda: timed(batch + names)),
        ("jobs=1", len(names), lambda: timed([kavlo, option, "--jobs=1", "--dir=" + out] + names)),
        ("xargs", len(names), lambda: timed(["xargs", "-0", "-P", str(cpus), "-n", "1"] + batch,
                                            stdin=b"\0".join(os.fsencode(n) for n in names))),
        ("loop", LOOP_PICTURES, lambda: timed(["bash", "-c", loop, "loop", kavlo, out, option] +
                                              names[:LOOP_PICTURES])),
    ]


def rates(kavlo, option, out, names, cpus, runs):
    """Median pictures per second of each way, run in turn, and the cores
    the default run kept busy (its processor time over its elapsed time)."""
    times, busy = {}, []
    for _ in range(runs):
        for name, count, run in commands(kavlo, option, out, names, cpus):
            emptied(out)
            times.setdefault(name, (count, []))[1].append(run())
            if name == "default":
                busy.append(last_cpu / times[name][1][-1])
    return {name: count / statistics.median(t) for name, (count, t) in times.items()}, statistics.median(busy)


def peak_mb(kavlo, option, out, names):
    emptied(out)
    done = subprocess.run(["/usr/bin/time", "-f", "%M", kavlo, option, "--dir=" + out] + names,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit("bench: the batch for the memory figure exited with %d" % done.returncode)
    return int(done.stderr.split()[-1]) / 1024


def median_rate(runs, count, prepare, run):
    times = []
    for _ in range(runs):
        prepare()
        times.append(run())
    return count / statistics.median(times)


def bench_batch(kavlo, work, runs):
    cpus = len(os.sched_getaffinity(0))
    names = write_batch(os.path.join(work, "batch-in"), PICTURES)
    places = [("disk", os.path.join(work, "batch-out"))]
    shm = "/dev/shm"
    if os.path.isdir(shm) and os.access(shm, os.W_OK):
        places.append(("memory", os.path.join(shm, "kavlo-bench-batch-%d" % os.getpid())))
    print("== batch: %d pictures of 512 x 256 in 2, 4 and 8 colours (every %dth 2048 x 1024), one output "
          "folder, %d CPUs (load %s), median of %d runs, pictures per second" %
          (PICTURES, LARGE_EVERY, cpus, " ".join(open("/proc/loadavg").read().split()[:3]), runs))
    print("%-6s %-6s %9s %6s %9s %9s %9s | %13s %16s %11s %15s" % (
        "format", "out", "default", "busy", "jobs=1", "xargs", "loop", "default/xargs", "efficiency", "jobs=1/loop",
        "peak MB per job"))
    for label, option in FORMATS:
        for where, out in places:
            r, busy = rates(kavlo, option, out, names, cpus, runs)
            mb = peak_mb(kavlo, option, out, names) / cpus
            vs_xargs, efficiency, vs_loop = r["default"] / r["xargs"], r["default"] / (cpus * r["jobs=1"]), \
                r["jobs=1"] / r["loop"]
            print("%-6s %-6s %9.0f %6.1f %9.0f %9.0f %9.0f | %6.1fx %-6s %7.2f %-8s %5.1fx %-5s %6.2f %-8s" % (
                label, where, r["default"], busy, r["jobs=1"], r["xargs"], r["loop"],
                vs_xargs, "met" if vs_xargs >= XARGS_TARGET else "MISSED",
                efficiency, "met" if efficiency >= EFFICIENCY_TARGET else "MISSED",
                vs_loop, "met" if vs_loop >= LOOP_TARGET else "MISSED",
                mb, "met" if mb < MEMORY_MB_PER_JOB else "MISSED"))
            sys.stdout.flush()
    print("busy: cores the default run kept busy. Targets: default/xargs >= %gx, efficiency (default / (%d x "
          "jobs=1)) >= %g, jobs=1/loop >= %gx, peak memory < %g MB per job" %
          (XARGS_TARGET, cpus, EFFICIENCY_TARGET, LOOP_TARGET, MEMORY_MB_PER_JOB))

    print("== batch references, default jobs, median of %d runs, pictures per second" % runs)
    tiny = write_batch(os.path.join(work, "batch-tiny"), PICTURES, size=(8, 1))
    for where, out in places:
        for label, option in FORMATS:
            rate = median_rate(runs, len(tiny), lambda: emptied(out),
                               lambda: timed([kavlo, option, "--dir=" + out] + tiny))
            print("%-6s %-6s %9.0f  8 x 1 pictures into one folder: the folder's making and renaming of files" %
                  (label, where, rate))
        links = spread(names, os.path.join(out, "spread"))
        for label, option in FORMATS:
            extension = "." + label.lower()
            def remove_outputs():
                for link in links:
                    output = link[:-len(".pic")] + extension
                    if os.path.exists(output):
                        os.remove(output)
            rate = median_rate(runs, len(links), remove_outputs, lambda: timed([kavlo, option, "--batch"] + links))
            print("%-6s %-6s %9.0f  the pictures in %d folders, the outputs beside them" %
                  (label, where, rate, FOLDERS))
        sys.stdout.flush()
        shutil.rmtree(out, ignore_errors=True)
