"""The way back from a large photo: a 4000 x 3000 JPEG to a dithered 512 x 256
screen picture (`kavlo --to-picture --fit=512x256 --dither`), beside djpeg
decoding the same file alone (`djpeg -outfile /dev/null`), the time kavlo
must stay under 3 times of; and both runs' peak resident memory, which for
kavlo must stay bounded by the output and the decoder's own, not grow with
the photo.

The JPEG is made once in the work folder: no photo of that size comes with
Debian, so it is synthesized to compress as one does (smooth light, shapes
with soft edges, texture at several scales and grain), at quality 90 with
4:2:0 chroma, as a camera writes it.

A kavlo without --fit or --dither, or one that cannot read JPEG, is
skipped with a line saying so, as is a machine without djpeg
(libjpeg-turbo-progs).
"""
import os
import re
import shutil
import subprocess
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFilter

PHOTO_SIZE = (4000, 3000)
FIT = "512x256"
TIME_LIMIT = 3.0        # kavlo's time over djpeg's decode alone
MEMORY_LIMIT_MB = 16    # kavlo's peak: the output and the decoder's rows, never the photo (36 MB as RGB)


def write_photo(folder, size=PHOTO_SIZE):
    """The JPEG of `size` (4000 x 3000 unless told), made once; returns its path."""
    width, height = size
    path = os.path.join(folder, "photo-%dx%d.jpg" % size)
    if os.path.exists(path):
        return path
    rng = np.random.default_rng(7)

    def field(cells_x, cells_y, spread):
        """Random colours on a coarse grid, scaled up smoothly: light and
        texture at the scale of the grid."""
        coarse = rng.normal(128, spread, (cells_y, cells_x, 3)).clip(0, 255).astype(np.uint8)
        return np.asarray(Image.fromarray(coarse).resize(size, Image.BICUBIC), dtype=np.float32)

    light = field(8, 6, 60)
    texture = field(width // 10, height // 10, 40) - 128
    # Shapes with soft edges, as objects in focus and out of it.
    shapes = Image.new("RGB", size)
    mask = Image.new("L", size)
    draw_s, draw_m = ImageDraw.Draw(shapes), ImageDraw.Draw(mask)
    for _ in range(120):
        x, y = int(rng.integers(0, width)), int(rng.integers(0, height))
        w, h = int(rng.integers(width // 100, width // 4)), int(rng.integers(height // 75, height // 4))
        box = [x, y, x + w, y + h]
        colour = tuple(int(c) for c in rng.integers(0, 256, 3))
        if rng.integers(0, 2):
            draw_s.ellipse(box, fill=colour)
            draw_m.ellipse(box, fill=255)
        else:
            draw_s.rectangle(box, fill=colour)
            draw_m.rectangle(box, fill=255)
    mask = mask.filter(ImageFilter.GaussianBlur(3))
    alpha = np.asarray(mask, dtype=np.float32)[:, :, None] / 255 * 0.7
    pixels = light * (1 - alpha) + np.asarray(shapes, dtype=np.float32) * alpha
    pixels += 0.5 * texture + rng.normal(0, 5, (height, width, 1)).astype(np.float32)
    image = Image.fromarray(pixels.clip(0, 255).astype(np.uint8))
    image.save(path + ".part", "JPEG", quality=90, subsampling=2)
    os.replace(path + ".part", path)
    return path


def kavlo_lacks(kavlo):
    """Why this kavlo cannot run the case, or None."""
    text = subprocess.run([kavlo, "--help"], capture_output=True, text=True).stdout
    for option in ("--fit", "--dither"):
        if not re.search(r"^\s+%s\b" % option, text, re.M):
            return "it has no %s" % option
    return None


def command(kavlo, photo, out):
    return [kavlo, "--quiet", "--to-picture", "--fit=" + FIT, "--dither", photo, out]


def first_run(argv):
    """Runs `argv` once (the file into the page cache); None, or its message."""
    done = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return None if done.returncode == 0 else (done.stderr.strip().splitlines() or ["exit %d" % done.returncode])[-1]


def runnable(kavlo, work):
    """(photo, None) when the case can run with `kavlo`, else (None, why)."""
    if not shutil.which("djpeg"):
        return None, "no djpeg (libjpeg-turbo-progs)"
    lacks = kavlo_lacks(kavlo)
    if lacks:
        return None, "%s: %s" % (kavlo, lacks)
    photo = write_photo(work)
    failed = first_run(command(kavlo, photo, os.path.join(work, "to-picture-out.pic")))
    if failed:
        return None, "%s cannot make it: %s" % (kavlo, failed)
    return photo, None


def bench_to_picture(kavlo, work, runs, peak_memory, time_round_robin):
    """Medians of kavlo and djpeg in one round robin, their ratio, and both
    runs' peak memory (`peak_memory`, `time_round_robin`: bench.py's)."""
    title = "== to-picture: a %d x %d JPEG to a dithered %s screen picture" % (PHOTO_SIZE + (FIT,))
    photo, why = runnable(kavlo, work)
    if why:
        print("%s: skipped, %s" % (title, why))
        sys.stdout.flush()
        return
    out = os.path.join(work, "to-picture-out.pic")
    runs = max(runs, 9)
    print("%s (%.1f MB), median of %d runs" % (title, os.path.getsize(photo) / 1e6, runs))
    commands = [("kavlo", command(kavlo, photo, out), out),
                ("djpeg", ["djpeg", "-outfile", "/dev/null", photo], os.devnull),
                ("djpeg -scale 1/4", ["djpeg", "-scale", "1/4", "-outfile", "/dev/null", photo], os.devnull)]
    medians = time_round_robin(commands, runs)
    ratio = medians["kavlo"] / medians["djpeg"]
    print("%-22s %9.1f ms" % ("kavlo --to-picture", 1e3 * medians["kavlo"]))
    print("%-22s %9.1f ms  kavlo takes %.2fx its time  %s (under %gx)" % (
        "djpeg (whole decode)", 1e3 * medians["djpeg"], ratio, "met" if ratio < TIME_LIMIT else "MISSED", TIME_LIMIT))
    print("%-22s %9.1f ms  (for comparison: libjpeg's scaled decode, 1000 x 750)" % (
        "djpeg -scale 1/4", 1e3 * medians["djpeg -scale 1/4"]))
    print("%-22s %8s %8s  %s" % ("peak memory", "MB", "seconds", ""))
    kavlo_mb, seconds = peak_memory("/usr/bin/time -v " + " ".join(command(kavlo, photo, out)))
    print("%-22s %8.1f %8.2f  %s" % ("kavlo --to-picture", kavlo_mb, seconds, "%s (under %d MB)" % (
        "met" if kavlo_mb < MEMORY_LIMIT_MB else "MISSED", MEMORY_LIMIT_MB)))
    for label, argv in (("djpeg", "djpeg -outfile /dev/null"), ("djpeg -scale 1/4", "djpeg -scale 1/4 -outfile /dev/null")):
        mb, seconds = peak_memory("/usr/bin/time -v %s %s" % (argv, photo))
        print("%-22s %8.1f %8.2f  kavlo's peak less this: %.1f MB" % (label, mb, seconds, kavlo_mb - mb))
    # Four times the pixels: a peak that follows the output and the
    # decoder's rows grows by little more than the wider rows.
    larger = write_photo(work, (2 * PHOTO_SIZE[0], 2 * PHOTO_SIZE[1]))
    mb, seconds = peak_memory("/usr/bin/time -v " + " ".join(command(kavlo, larger, out)))
    print("%-22s %8.1f %8.2f  a %d x %d JPEG (%.1f MB): %+.1f MB beside the 4000 x 3000 one" % (
        "kavlo --to-picture", mb, seconds, 2 * PHOTO_SIZE[0], 2 * PHOTO_SIZE[1], os.path.getsize(larger) / 1e6,
        mb - kavlo_mb))
    sys.stdout.flush()
    if os.path.exists(out):
        os.remove(out)
