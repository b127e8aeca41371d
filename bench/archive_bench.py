"""The archive section of bench.py: whole trees and long lists in a batch.

  tree     10,000 pictures of 512 x 256 in 100 folders of 100, mirrored into
           --dir by one `kavlo -x --recursive` run, beside `xargs -P CPUS` of
           a run per picture into the same (made beforehand) tree; in memory
           (tmpfs) and in the work folder. Target: 30x.
  report   the 10,000-picture batch into one folder with and without
           --report (a SHA-256 of every input and output), paired runs in
           turn. Target: at most 25 % more time.
  sync     what durability costs: single runs with and without --sync, and
           the batch (which ends with one syncfs per file system) with
           --sync (an fsync of each file and of its folder).
  list     --files-from of 1,000,000 names (hard links of one small picture
           in 1,000 folders, the outputs beside them): the rate, and the peak
           memory per name beyond a run of 1,000 names (target: at most 300
           bytes). Only with --only archive-list: it makes 2,000,000 files.
"""
import os
import shutil
import statistics
import subprocess
import sys
import time

import batch_bench

TREE_FOLDERS = 100
TREE_TARGET = 30.0
REPORT_LIMIT = 1.25
LIST_NAMES = 1000000
LIST_FOLDERS = 1000
LIST_BYTES_PER_NAME = 300


def timed(argv, stdin=None):
    start = time.perf_counter()
    done = subprocess.run(argv, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit("bench: %s ... exited with %d: %s" % (" ".join(argv[:5]), done.returncode, done.stderr[-300:]))
    return elapsed


def bench_tree(kavlo, work, runs, cpus, names):
    print("\n== archive: a tree of %d folders x %d pictures mirrored into --dir (pictures per second)" %
          (TREE_FOLDERS, len(names) // TREE_FOLDERS))
    print("%-8s %10s %10s %8s  %s" % ("place", "recursive", "xargs", "ratio", "target"))
    places = [("work", os.path.join(work, "archive-tree"))]
    if os.access("/dev/shm", os.W_OK):
        places.insert(0, ("memory", "/dev/shm/kavlo-bench-archive-%d" % os.getpid()))
    for place, root in places:
        tree = os.path.join(root, "in")
        copies = batch_bench.spread(names, tree)
        out = os.path.join(root, "out")
        folders = sorted({os.path.dirname(c) for c in copies})
        pairs = b"".join(b"--dir=%s\0%s\0" % (os.fsencode(os.path.join(out, os.path.basename(f))), os.fsencode(c))
                         for c in copies for f in [os.path.dirname(c)])
        batch, single = [], []
        for _ in range(runs):
            batch_bench.emptied(out)
            batch.append(timed([kavlo, "-x", "--recursive", "--dir=" + out, tree]))
            batch_bench.emptied(out)
            for f in folders:
                os.makedirs(os.path.join(out, os.path.basename(f)))
            single.append(timed(["xargs", "-0", "-n", "2", "-P", str(cpus), kavlo, "-x"], stdin=pairs))
        rate_batch, rate_single = len(copies) / statistics.median(batch), len(copies) / statistics.median(single)
        ratio = rate_batch / rate_single
        print("%-8s %10.0f %10.0f %7.1fx  %gx: %s" % (place, rate_batch, rate_single, ratio, TREE_TARGET,
                                                      "met" if ratio >= TREE_TARGET else "not met"))
        sys.stdout.flush()
        shutil.rmtree(root, ignore_errors=True)


def bench_report(kavlo, work, runs, names):
    print("\n== archive: --report on the %d-picture batch into one folder (seconds, median of %d)" %
          (len(names), runs))
    out = os.path.join(work, "archive-report-out")
    plain, reported = [], []
    for _ in range(runs):
        batch_bench.emptied(out)
        plain.append(timed([kavlo, "-x", "--dir=" + out] + names))
        batch_bench.emptied(out)
        reported.append(timed([kavlo, "-x", "--dir=" + out, "--report=" + os.path.join(work, "report.jsonl")] +
                              names))
    ratio = statistics.median(reported) / statistics.median(plain)
    print("without %.3f  with %.3f  ratio %.2fx  at most %.2fx: %s" % (
        statistics.median(plain), statistics.median(reported), ratio, REPORT_LIMIT,
        "met" if ratio <= REPORT_LIMIT else "not met"))
    shutil.rmtree(out, ignore_errors=True)


def bench_sync(kavlo, work, runs, names):
    print("\n== archive: durability in the work folder (milliseconds a picture, median of %d)" % runs)
    out = os.path.join(work, "archive-sync-out")
    one = names[0]
    single, synced = [], []
    for _ in range(runs * 10):
        single.append(timed([kavlo, "-x", one, os.path.join(work, "sync.pcx")]))
        synced.append(timed([kavlo, "-x", "--sync", one, os.path.join(work, "sync.pcx")]))
    count = 1000
    batch, batch_synced = [], []
    for _ in range(runs):
        batch_bench.emptied(out)
        batch.append(timed([kavlo, "-x", "--dir=" + out] + names[:count]))
        batch_bench.emptied(out)
        batch_synced.append(timed([kavlo, "-x", "--sync", "--dir=" + out] + names[:count]))
    ms = lambda t, n=1: 1000 * statistics.median(t) / n
    print("one run: %.2f, with --sync %.2f (%.2f more)" % (ms(single), ms(synced), ms(synced) - ms(single)))
    print("a batch of %d (one syncfs): %.3f, with --sync (fsync of each file and folder): %.3f" % (
        count, ms(batch, count), ms(batch_synced, count)))
    shutil.rmtree(out, ignore_errors=True)


def bench_list(kavlo, work):
    print("\n== archive: --files-from of %d names in %d folders" % (LIST_NAMES, LIST_FOLDERS))
    root = os.path.join(work, "archive-list")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    header = bytes([0x4A, 0xFC, 0, 16, 0, 2, 0, 2, 2, 0])
    names = []
    per = LIST_NAMES // LIST_FOLDERS
    for d in range(LIST_FOLDERS):
        folder = os.path.join(root, "%04d" % d)
        os.makedirs(folder)
        # A picture of its own for each folder: a file takes 65,000 links.
        for p in range(per):
            names.append(os.path.join(folder, "%04d.pic" % p))
            if p == 0:
                with open(names[-1], "wb") as f:
                    f.write(header + bytes(range(4)))
            else:
                os.link(os.path.join(folder, "0000.pic"), names[-1])
    figures = {}
    for count in (1000, LIST_NAMES):
        with open(os.path.join(root, "list"), "wb") as f:
            f.write(b"".join(os.fsencode(n) + b"\n" for n in names[:count]))
        for n in names[:count]:
            try:
                os.remove(n[:-4] + ".pcx")
            except FileNotFoundError:
                pass
        start = time.perf_counter()
        done = subprocess.run(["/usr/bin/time", "-f", "%M", kavlo, "-x", "--files-from=" + os.path.join(root, "list")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        elapsed = time.perf_counter() - start
        if done.returncode != 0:
            sys.exit("bench: the list run exited with %d: %s" % (done.returncode, done.stderr[-300:]))
        figures[count] = (int(done.stderr.split()[-1]) * 1024, elapsed)
    per_name = (figures[LIST_NAMES][0] - figures[1000][0]) / (LIST_NAMES - 1000)
    print("peak %.1f MB for 1,000 names, %.1f MB for %d: %.0f bytes a name (at most %d: %s); %.0f names a second" % (
        figures[1000][0] / 1e6, figures[LIST_NAMES][0] / 1e6, LIST_NAMES, per_name, LIST_BYTES_PER_NAME,
        "met" if per_name <= LIST_BYTES_PER_NAME else "not met", LIST_NAMES / figures[LIST_NAMES][1]))
    shutil.rmtree(root, ignore_errors=True)


def bench_archive(kavlo, work, runs, only=""):
    cpus = len(os.sched_getaffinity(0))
    if only == "archive-list":
        bench_list(kavlo, work)
        return
    names = batch_bench.write_batch(os.path.join(work, "batch"), batch_bench.PICTURES)
    bench_tree(kavlo, work, runs, cpus, names)
    bench_report(kavlo, work, runs, names)
    bench_sync(kavlo, work, runs, names)
