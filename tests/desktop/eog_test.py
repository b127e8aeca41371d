"""A real viewer: Eye of GNOME opens a picture through the loader
installed in a temporary prefix, under Xvfb, and screenshots of the
screen (ImageMagick's import) are taken until the picture's stripes show
in their colours, or for at most 40 seconds. With an output name the last
screenshot is kept there (doc/desktop.png is one).
Usage: eog_test.py BUILD_DIR [SCREENSHOT]"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from desktop_prefix import PALETTES, Prefix, stripes  # noqa: E402

build = sys.argv[1]
keep = sys.argv[2] if len(sys.argv) > 2 else None
prefix = Prefix(build)
work = tempfile.mkdtemp(prefix="kavlo-eog-")
values = [1, 4, 2, 6, 3]  # red, blue, green, cyan, yellow
picture = os.path.join(work, "stripes.pic")
with open(picture, "wb") as f:
    f.write(stripes(8, 320, 160, values))

# One shell inside the X server and the session bus: eog in the background,
# then screenshots until every stripe's colour covers a block of the screen.
script = r"""
eog --new-instance "$1" >"$2/eog.log" 2>&1 &
viewer=$!
for i in $(seq 80); do
  sleep 0.5
  import -window root "$2/screen.png" 2>/dev/null || continue
  /usr/bin/python3 "$3" "$2/screen.png" "$4" && { kill $viewer; exit 0; }
done
kill $viewer
exit 1
"""
checker = os.path.join(work, "check.py")
with open(checker, "w") as f:
    f.write(r"""
import sys
from PIL import Image
colours = [int(c, 16) for c in sys.argv[2].split(",")]
image = Image.open(sys.argv[1]).convert("RGB")
counts = {}
for count, (r, g, b) in image.getcolors(1 << 24):
    counts[r << 16 | g << 8 | b] = count
# Each stripe is 64 x 160 pixels; shown at any scale above a third, each
# colour covers at least a ninth of that.
sys.exit(0 if all(counts.get(c, 0) >= 64 * 160 // 9 for c in colours) else 1)
""")
colours = ",".join("%06x" % PALETTES[8][v] for v in values)
env = dict(prefix.env, HOME=work, XDG_CONFIG_HOME=os.path.join(work, "config"),
           XDG_CACHE_HOME=os.path.join(work, "cache"), GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1")
try:
    run = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 800x600x24", "dbus-run-session", "--",
                          "bash", "-c", script, "eog", picture, work, checker, colours],
                         env=env, capture_output=True, text=True, timeout=90)
    status = run.returncode
except subprocess.TimeoutExpired:
    status = -1
screen = os.path.join(work, "screen.png")
if keep and os.path.exists(screen):
    shutil.copyfile(screen, keep)
log = open(os.path.join(work, "eog.log")).read() if os.path.exists(os.path.join(work, "eog.log")) else ""
prefix.remove()
shutil.rmtree(work, ignore_errors=True)
if status != 0:
    sys.exit("eog did not show the picture's colours (status %s); eog said:\n%s" % (status, log))
print("eog: ok")
