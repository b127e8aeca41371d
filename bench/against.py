#!/usr/bin/python3
"""kavlo against an older build of itself, run by run (bench/run.sh --against REV).

Each case runs the new binary and the old one in pairs, one pair after
another, the first of each pair taken in turn (new, old; old, new; ...), so
that a machine growing slower or faster during the case weighs on both
alike. A pair gives one ratio, the new run's time over the old run's; the
table gives the median time of each binary, the median of those ratios and
their spread (interquartile range and least to greatest). A ratio above 1
means the new build takes longer.

Sections (--only SECTION runs one; --only FORMAT the small and large runs of
that format):
  screen   the 512 x 256 picture, each format, whole runs, pinned to one core
  batch    10,000 pictures into one folder (--dir), PCX and PNG, in memory
           (tmpfs) and in the work folder; then `spread`
  spread   the same pictures in 100 folders, `-x --batch NAMES...` with the
           outputs beside them, in memory
  archive  `tree` and `report`
  tree     the pictures in 100 folders mirrored into --dir by --recursive
  report   the batch into one folder with --report=FILE and without, in
           memory and in the work folder
  pipe     1000 small pictures through one -# run, to new files
  large    the 8192 x 8192 pictures in each format (only when named, or
           with --large)
  to-picture  a 4000 x 3000 JPEG to a dithered 512 x 256 screen picture,
           with djpeg decoding it in the same rotation; a build without
           --fit, --dither or a JPEG reader is left out with a line saying so

Only command forms that both binaries accept are timed: the old binary's
--help is read for --recursive and --report, and a case the old one lacks
is timed for the new binary alone, with a line saying so.
"""
import argparse
import os
import re
import shutil
import statistics
import subprocess
import sys
import time

import batch_bench
import bench
import to_picture_bench

SMALL_PAIRS = 60     # pairs of each small run, at the least
BATCH_PAIRS = 10     # pairs of each batch, pipe, tree and report case, when --runs is not given
LARGE_PAIRS = 5
SECTIONS = ("screen", "batch", "spread", "archive", "tree", "report", "pipe", "large", "to-picture")


def load():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def paired(commands, rounds, prepare=None):
    """Times each of `commands` ((name, run) with run() giving seconds) once
    a round for `rounds` rounds, the order turned by one place each round
    (for two: new first, then old first, ...); `prepare`, when given, runs
    before each command, untimed. Returns {name: [seconds of each round]}."""
    times = {name: [] for name, _ in commands}
    for i in range(rounds):
        turned = commands[i % len(commands):] + commands[:i % len(commands)]
        for name, run in turned:
            if prepare:
                prepare()
            times[name].append(run())
    return times


def pair_ratios(new, old):
    """The new run's time over the old run's, round by round."""
    return [n / o for n, o in zip(new, old)]


def spread(ratios):
    """(median, first quartile, third quartile, least, greatest) of `ratios`."""
    if len(ratios) >= 2:
        q1, _, q3 = statistics.quantiles(ratios, n=4, method="inclusive")
    else:
        q1 = q3 = ratios[0]
    return statistics.median(ratios), q1, q3, min(ratios), max(ratios)


def reading(median, q1, q3):
    """The median ratio in words: which build is faster, or that the middle
    half of the pairs lies on both sides of 1."""
    if q1 <= 1.0 <= q3:
        return "same (IQR spans 1)"
    return "new %.2fx slower" % median if median > 1 else "new %.2fx faster" % (1 / median)


HEADER = "%-28s %10s %10s %8s %15s %15s %5s  %s"
ROW = "%-28s %10s %10s %7.3fx %15s %15s %5d  %s"


def print_header(unit):
    print(HEADER % ("case", "new " + unit, "old " + unit, "new/old", "IQR of pairs", "min-max", "pairs",
                    "reading"))


def figure(seconds, unit):
    scale = {"ms": 1e3, "s": 1.0}[unit]
    return "%.3f" % (scale * seconds) if unit == "s" else "%.2f" % (scale * seconds)


def print_pair(label, new, old, unit):
    median, q1, q3, low, high = spread(pair_ratios(new, old))
    print(ROW % (label, figure(statistics.median(new), unit), figure(statistics.median(old), unit), median,
                 "%.3f-%.3f" % (q1, q3), "%.3f-%.3f" % (low, high), len(new), reading(median, q1, q3)))
    sys.stdout.flush()


def print_alone(label, new, unit, why):
    print("%-28s %10s %10s  %s" % (label, figure(statistics.median(new), unit), "-", why))
    sys.stdout.flush()


def section_title(title, rounds, cpus):
    print("\n== %s, %d pairs, %s (load %s)" % (title, rounds, cpus, load()))


def old_accepts(old, option):
    """Whether the old binary's --help lists `option`."""
    done = subprocess.run([old, "--help"], capture_output=True, text=True)
    # An option line: indented, the short forms first ("-r, --recursive").
    return re.search(r"^\s+(?:-\S*,?\s+)*%s(?:[ =\[]|$)" % re.escape(option), done.stdout, re.M) is not None


def cpus_text():
    return "%d CPUs" % len(os.sched_getaffinity(0))


def bench_screen(binaries, work, formats, rounds, pin):
    """The 512 x 256 picture, whole runs of each format, on one core."""
    paths, _ = bench.write_pictures(work, "screen")
    out = os.path.join(work, "against-screen-out")
    allowed = os.sched_getaffinity(0)
    where = "not pinned"
    if pin is not None:
        os.sched_setaffinity(0, {pin})
        where = "pinned to CPU %d" % pin
    try:
        section_title("512 x 256 screen picture, whole runs, stdout to a file", rounds, where)
        print_header("ms")
        for label, options, _ in formats:
            commands = [(name, (lambda k=kavlo: bench.run_once([k] + options + [paths["pic"]], out)))
                        for name, kavlo in binaries]
            for _, run in commands:  # one run of each, not counted: the files into the page cache
                run()
            times = paired(commands, rounds)
            print_pair(label, times["new"], times["old"], "ms")
    finally:
        os.sched_setaffinity(0, allowed)
    if os.path.exists(out):
        os.remove(out)


def places(work, what):
    """(place, folder) of the outputs: in memory (tmpfs) when there is one,
    and in the work folder."""
    found = []
    if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK):
        found.append(("tmpfs", os.path.join("/dev/shm", "kavlo-against-%s-%d" % (what, os.getpid()))))
    found.append(("disk", os.path.join(work, "against-" + what)))
    return found


def bench_batch(binaries, work, rounds):
    """10,000 pictures into one folder with --dir, each run into an emptied folder."""
    names = batch_bench.write_batch(os.path.join(work, "batch-in"), batch_bench.PICTURES)
    section_title("batch: %d pictures into one folder, kavlo TYPE --dir=OUT NAMES..." % len(names),
                  rounds, cpus_text())
    print_header("s")
    for label, option in batch_bench.FORMATS:
        for place, out in places(work, "batch"):
            commands = [(name, (lambda k=kavlo: batch_bench.timed([k, option, "--dir=" + out] + names)))
                        for name, kavlo in binaries]
            times = paired(commands, rounds, prepare=lambda: batch_bench.emptied(out))
            print_pair("%s into %s" % (label, place), times["new"], times["old"], "s")
            shutil.rmtree(out, ignore_errors=True)


def bench_spread(binaries, work, rounds):
    """The batch's pictures in 100 folders, the outputs beside them, in memory."""
    names = batch_bench.write_batch(os.path.join(work, "batch-in"), batch_bench.PICTURES)
    place, root = places(work, "spread")[0]
    links = batch_bench.spread(names, root)
    section_title("batch spread: %d pictures in %d folders in %s, kavlo -x --batch NAMES... (sorted by folder)" %
                  (len(links), batch_bench.FOLDERS, place), rounds, cpus_text())
    print_header("s")

    def remove_outputs():
        for link in links:
            output = link[:-len(".pic")] + ".pcx"
            if os.path.exists(output):
                os.remove(output)
    commands = [(name, (lambda k=kavlo: batch_bench.timed([k, "-x", "--batch"] + links))) for name, kavlo in binaries]
    times = paired(commands, rounds, prepare=remove_outputs)
    print_pair("PCX beside the inputs", times["new"], times["old"], "s")
    shutil.rmtree(root, ignore_errors=True)


def bench_tree(binaries, work, rounds, old_recursive):
    """The pictures in 100 folders mirrored into --dir by one --recursive run."""
    names = batch_bench.write_batch(os.path.join(work, "batch-in"), batch_bench.PICTURES)
    section_title("tree: %d pictures in %d folders, kavlo -x --recursive --dir=OUT TREE" %
                  (len(names), batch_bench.FOLDERS), rounds, cpus_text())
    print_header("s")
    if not old_recursive:
        binaries = binaries[:1]
    for place, root in places(work, "tree"):
        tree = os.path.join(root, "in")
        batch_bench.spread(names, tree)
        out = os.path.join(root, "out")
        commands = [(name, (lambda k=kavlo: batch_bench.timed([k, "-x", "--recursive", "--dir=" + out, tree])))
                    for name, kavlo in binaries]
        times = paired(commands, rounds, prepare=lambda: batch_bench.emptied(out))
        if old_recursive:
            print_pair("PCX tree on " + place, times["new"], times["old"], "s")
        else:
            print_alone("PCX tree on " + place, times["new"], "s", "the old binary has no --recursive")
        shutil.rmtree(root, ignore_errors=True)


def bench_report(binaries, work, rounds, old_report):
    """The batch into one folder with --report=FILE and without, all four (or
    three) runs in one rotation, so the report/no-report ratio of each binary
    comes from runs as close together as the pairs; in memory, where the
    digests' share shows, and in the work folder, where the batch's syncfs
    takes much of the run."""
    names = batch_bench.write_batch(os.path.join(work, "batch-in"), batch_bench.PICTURES)
    section_title("report: %d pictures into one folder, kavlo -x --dir=OUT [--report=FILE] NAMES..." % len(names),
                  rounds, cpus_text())
    print_header("s")
    for place, root in places(work, "report"):
        out = os.path.join(root, "out")
        report = os.path.join(root, "report.jsonl")
        commands = []
        for name, kavlo in binaries:
            commands.append((name, (lambda k=kavlo, o=out: batch_bench.timed([k, "-x", "--dir=" + o] + names))))
            if name == "new" or old_report:
                commands.append((name + " report", (lambda k=kavlo, o=out, r=report: batch_bench.timed(
                    [k, "-x", "--dir=" + o, "--report=" + r] + names))))
        times = paired(commands, rounds, prepare=lambda o=out: batch_bench.emptied(o))
        print_pair("PCX on %s without --report" % place, times["new"], times["old"], "s")
        if old_report:
            print_pair("PCX on %s with --report" % place, times["new report"], times["old report"], "s")
        else:
            print_alone("PCX on %s with --report" % place, times["new report"], "s", "the old binary has no --report")
        for name, _ in binaries:
            if name + " report" in times:
                median, q1, q3, low, high = spread(pair_ratios(times[name + " report"], times[name]))
                print("%-28s report/no-report %.3fx (IQR %.3f-%.3f, min-max %.3f-%.3f, %d rounds)" % (
                    name + " binary on " + place, median, q1, q3, low, high, rounds))
        shutil.rmtree(root, ignore_errors=True)


def bench_pipe(binaries, work, rounds):
    """1000 requests of the 512 x 256 picture to PCX through one -# run, to
    new files (bench.py's protocol and runner)."""
    paths, _ = bench.write_pictures(work, "screen")
    with open(paths["pic"], "rb") as f:
        picture = f.read()
    section_title("pipe: %d pictures of 512 x 256 to PCX through one kavlo -# run, to new files" %
                  bench.PIPE_REQUESTS, rounds, cpus_text())
    print_header("s")
    for place, folder in places(work, "pipe"):
        os.makedirs(folder, exist_ok=True)
        names = [os.path.join(folder, "%04d.pcx" % i) for i in range(bench.PIPE_REQUESTS)]
        requests = b"".join(b"x " + os.fsencode(name) + b"\n" + picture for name in names)

        def remove_outputs():
            for name in names:
                if os.path.exists(name):
                    os.remove(name)
        commands = [(name, (lambda k=kavlo: bench.pipe_run(k, requests))) for name, kavlo in binaries]
        times = paired(commands, rounds, prepare=remove_outputs)
        print_pair("PCX to " + place, times["new"], times["old"], "s")
        shutil.rmtree(folder, ignore_errors=True)


def bench_large(binaries, work, formats, pictures, rounds):
    """The 8192 x 8192 pictures, whole runs, stdout to a file."""
    section_title("8192 x 8192 pictures, whole runs, stdout to a file", rounds, cpus_text())
    print_header("ms")
    out = os.path.join(work, "against-large-out")
    for key in pictures:
        paths, _ = bench.write_pictures(work, key)
        for label, options, _ in formats:
            commands = [(name, (lambda k=kavlo: bench.run_once([k] + options + [paths["pic"]], out)))
                        for name, kavlo in binaries]
            times = paired(commands, rounds)
            print_pair("%s %s" % (label, key), times["new"], times["old"], "ms")
    if os.path.exists(out):
        os.remove(out)


def bench_to_picture(binaries, work, rounds):
    """The JPEG to a dithered screen picture by each build that can make
    it, and djpeg decoding the JPEG, in one rotation."""
    section_title("to-picture: a %d x %d JPEG, kavlo --to-picture --fit=%s --dither, beside djpeg" % (
        to_picture_bench.PHOTO_SIZE + (to_picture_bench.FIT,)), rounds, cpus_text())
    able = []
    photo = None
    for name, kavlo in binaries:
        made, why = to_picture_bench.runnable(kavlo, work)
        if why:
            print("%-28s left out: %s" % (name + " build", why))
        else:
            able.append((name, kavlo))
            photo = made
    if not able:
        return
    out = os.path.join(work, "against-to-picture-out.pic")
    commands = [(name, (lambda k=kavlo: bench.run_once(to_picture_bench.command(k, photo, out), out)))
                for name, kavlo in able]
    commands.append(("djpeg", lambda: bench.run_once(["djpeg", "-outfile", "/dev/null", photo], os.devnull)))
    times = paired(commands, rounds)
    print_header("ms")
    if len(able) == 2:
        print_pair("JPEG to dithered picture", times["new"], times["old"], "ms")
    else:
        print_alone("JPEG to dithered picture", times[able[0][0]], "ms", "the %s build alone" % able[0][0])
    for name, _ in able:
        median, q1, q3, low, high = spread(pair_ratios(times[name], times["djpeg"]))
        print("%-28s over djpeg's decode %.2fx (IQR %.2f-%.2f, min-max %.2f-%.2f; djpeg %s ms), %s (under %gx)" % (
            name + " build", median, q1, q3, low, high, figure(statistics.median(times["djpeg"]), "ms"),
            "met" if median < to_picture_bench.TIME_LIMIT else "MISSED", to_picture_bench.TIME_LIMIT))
    sys.stdout.flush()
    if os.path.exists(out):
        os.remove(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--new", required=True, help="the new kavlo binary (the work tree's)")
    parser.add_argument("--old", required=True, help="the old kavlo binary (REV's)")
    parser.add_argument("--new-name", default="work tree", help="what the new binary was built from")
    parser.add_argument("--old-name", default="REV", help="what the old binary was built from")
    parser.add_argument("--work", required=True, help="folder for pictures and outputs")
    parser.add_argument("--runs", type=int, help="pairs of each case (the small runs take at least %d)" % SMALL_PAIRS)
    parser.add_argument("--only", help="one section (" + ", ".join(SECTIONS) + ") or the format cases whose name "
                        "starts with this")
    parser.add_argument("--pictures", default="4c,2c,8c", help="8192 x 8192 pictures of the large section")
    parser.add_argument("--large", action="store_true", help="run the large section too")
    parser.add_argument("--pin", default="last",
                        help="the CPU the small runs are pinned to: a number, 'last' (the last allowed) or 'none'")
    args = parser.parse_args()

    os.makedirs(args.work, exist_ok=True)
    binaries = [("new", os.path.abspath(args.new)), ("old", os.path.abspath(args.old))]
    only = (args.only or "").lower()
    if only in SECTIONS:
        sections = {only} | ({"spread"} if only == "batch" else set()) | \
            ({"tree", "report"} if only == "archive" else set())
        formats = bench.FORMATS
    elif only:
        sections = {"screen", "large"}
        formats = [f for f in bench.FORMATS if f[0].lower().startswith(only)]
        if not formats:
            sys.exit("against: no section or format '%s'" % args.only)
    else:
        sections = {"screen", "batch", "spread", "tree", "report", "pipe", "to-picture"} | \
            ({"large"} if args.large else set())
        formats = bench.FORMATS
    if args.pin == "none":
        pin = None
    elif args.pin == "last":
        pin = max(os.sched_getaffinity(0))
    else:
        pin = int(args.pin)

    start = time.perf_counter()
    print("kavlo against an older build, run by run: new %s (%s), old %s (%s); %d cores, load %s" % (
        binaries[0][1], args.new_name, binaries[1][1], args.old_name, os.cpu_count(), load()))
    print("new/old: the new run's time over the old run's, median of the pairs; above 1 the new build is slower")
    # One warm run of each, untimed, so a binary that fails says so before any section starts.
    for _, kavlo in binaries:
        if subprocess.run([kavlo, "--version"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
            sys.exit("against: %s --version failed" % kavlo)
    rounds = args.runs or BATCH_PAIRS
    if "screen" in sections and formats:
        bench_screen(binaries, args.work, formats, max(SMALL_PAIRS, args.runs or 0), pin)
    if "batch" in sections:
        bench_batch(binaries, args.work, rounds)
    if "spread" in sections:
        bench_spread(binaries, args.work, rounds)
    if "tree" in sections:
        bench_tree(binaries, args.work, rounds, old_accepts(binaries[1][1], "--recursive"))
    if "report" in sections:
        bench_report(binaries, args.work, rounds, old_accepts(binaries[1][1], "--report"))
    if "pipe" in sections:
        bench_pipe(binaries, args.work, rounds)
    if "large" in sections and formats:
        bench_large(binaries, args.work, formats, args.pictures.split(","), args.runs or LARGE_PAIRS)
    if "to-picture" in sections:
        bench_to_picture(binaries, args.work, args.runs or BATCH_PAIRS)
    print("\ndone in %.0f s (load %s)" % (time.perf_counter() - start, load()))


if __name__ == "__main__":
    main()
