"""The browser page in a real browser: headless Chromium driven by selenium,
the page served on 127.0.0.1. Every download is checked against what the
kavlo program writes for the same input: byte for byte for PCX, GIF, BMP,
EPS and the way back's screen pictures, pixels, palette and chunks for PNG;
a JPEG's screen picture, which the browser's own decoder makes, by its size
and colours.

Run with /usr/bin/python3 -m pytest tests/web; KAVLO (the program) and
KAVLO_WEB_PAGE (the built page) name what is tested, KAVLO_WEB_SCREENSHOT
where the page's screenshot goes."""
import functools
import http.server
import io
import json
import os
import pathlib
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zipfile
from collections import deque

import pytest
from PIL import Image, PngImagePlugin
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import Select, WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from pillow_images import indexed, photo, rgb  # noqa: E402
from setting_words import in_library_words  # noqa: E402

ROOT = pathlib.Path(__file__).resolve().parents[2]
KAVLO = os.environ.get("KAVLO", str(ROOT / "build/release/kavlo"))
PAGE = pathlib.Path(os.environ.get("KAVLO_WEB_PAGE", str(ROOT / "build/web/kavlo.html")))
FORMATS = {"pcx": "-x", "gif": "-g", "bmp": "-b", "eps": "-s", "png": "-p"}


def header(width, height, bytes_per_line, mode):
    return struct.pack(">BBhhhBB", 0x4A, 0xFC, width, height, bytes_per_line, mode, 0)


def random_bytes(n, seed):
    return random.Random(seed).randbytes(n)


def picture(width, height, mode, seed, cut=0):
    """A picture with the header, its rows random bytes; `cut` bytes short."""
    bytes_per_line = width // 2 + 3  # more than any mode needs
    data = header(width, height, bytes_per_line, mode) + random_bytes(height * bytes_per_line, seed)
    return data[: len(data) - cut]


# The pictures given to the page: each mode at an odd width, a dump with a
# partial last line, a picture cut short, and inputs that are not pictures.
PICTURES = {
    "four.pic": picture(37, 9, 0, 1),
    "two.pic": picture(33, 7, 2, 2),
    "eight.pic": picture(23, 5, 8, 3),
    "dump.bin": random_bytes(128 * 3 + 45, 4),
    "short.pic": picture(41, 12, 0, 5, cut=100),
    "notes.png": b"\x89PNG\r\n\x1a\n" + b"\0" * 24,
    "empty.pic": b"",
    "wide.pic": header(40, 2, 3, 0) + b"\0" * 6,
}
CONVERTIBLE = ["four.pic", "two.pic", "eight.pic", "dump.bin", "short.pic"]
REFUSED = ["notes.png", "empty.pic", "wide.pic"]


def run_kavlo(*args):
    return subprocess.run([KAVLO, *args], capture_output=True, text=True)


def after_label(line):
    """A message without its leading name: the program names the file where
    the library, given bytes in memory, says "input"."""
    return line.split(": ", 1)[1] if ": " in line else line


def chromium_path():
    return os.environ.get("CHROMIUM") or shutil.which("chromium") or shutil.which("chromium-browser")


@pytest.fixture(scope="module")
def work():
    with tempfile.TemporaryDirectory(prefix="kavlo-web-") as folder:
        folder = pathlib.Path(folder)
        for sub in ["site", "inputs", "downloads", "expected", "profile", "images"]:
            (folder / sub).mkdir()
        shutil.copy(PAGE, folder / "site/kavlo.html")
        for name, data in PICTURES.items():
            (folder / "inputs" / name).write_bytes(data)
        yield folder


class Recording(http.server.SimpleHTTPRequestHandler):
    requests = []

    def log_message(self, *args):
        pass

    def do_GET(self):
        Recording.requests.append(self.path)
        super().do_GET()


@pytest.fixture(scope="module")
def server(work):
    handler = functools.partial(Recording, directory=str(work / "site"))
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    yield f"http://127.0.0.1:{httpd.server_address[1]}"
    httpd.shutdown()


@pytest.fixture(scope="module")
def driver(work):
    options = webdriver.ChromeOptions()
    options.binary_location = chromium_path()
    for flag in ["--headless=new", "--disable-gpu", "--disable-dev-shm-usage", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--window-size=1280,1400", f"--user-data-dir={work / 'profile'}"]:
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses to start as root without it
    options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
    options.add_experimental_option("prefs", {
        "download.default_directory": str(work / "downloads"),
        "download.prompt_for_download": False,
        "profile.default_content_setting_values.automatic_downloads": 1,
    })
    service = Service(executable_path=os.environ.get("CHROMEDRIVER") or shutil.which("chromedriver"))
    browser = webdriver.Chrome(service=service, options=options)
    browser.execute_cdp_cmd("Browser.setDownloadBehavior",
                            {"behavior": "allow", "downloadPath": str(work / "downloads")})
    yield browser
    browser.quit()


def open_page(driver, url):
    driver.get(url)
    WebDriverWait(driver, 30).until(lambda d: d.find_element(By.TAG_NAME, "body").get_attribute("data-ready"))


@pytest.fixture(scope="module")
def page(driver, server, work):
    """The page with every picture of the table chosen through its input."""
    open_page(driver, server + "/kavlo.html")
    driver.get_log("performance")  # the page's load; what comes after is checked
    names = list(PICTURES)
    driver.find_element(By.ID, "picture-files").send_keys("\n".join(str(work / "inputs" / n) for n in names))
    WebDriverWait(driver, 30).until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#picture-cards .card")) == len(names))
    return driver


def card(driver, section, name):
    return driver.find_element(By.CSS_SELECTOR, f"#{section} .card[data-name='{name}']")


# Chromium drops, with no download and no error to the page, a frame's
# download past the 10th that it asks for within one second. A person
# clicking cannot go that fast, but these tests can: 25 downloads in a row
# come about 0.1 s apart, so the 11th sometimes fell inside the second of
# the 1st and never came. Each download click waits until the 10th
# download before it was taken more than a second ago; that download began
# before it was taken, so any 11 in a row span more than a second.
BURST = 10
taken_at = deque(maxlen=BURST)


def click_for_download(button):
    if len(taken_at) == BURST:
        time.sleep(max(0.0, taken_at[0] + 1.1 - time.monotonic()))
    button.click()


def take_download(work, expected_name, timeout=30):
    """Waits for the one file a click downloads, and takes it away."""
    folder = work / "downloads"
    deadline = time.time() + timeout
    while time.time() < deadline:
        done = [p for p in folder.iterdir() if not p.name.endswith(".crdownload")]
        if done and not any(p.name.endswith(".crdownload") for p in folder.iterdir()):
            assert [p.name for p in done] == [expected_name]
            data = done[0].read_bytes()
            done[0].unlink()
            taken_at.append(time.monotonic())
            return data
        time.sleep(0.05)
    raise AssertionError(f"no download of {expected_name}")


def expected_output(work, name, key):
    """What `kavlo -X in out` writes, and its message; a picture cut short is
    written whole with status 1."""
    out = work / "expected" / f"{name}.{key}"
    result = run_kavlo("--quiet", FORMATS[key], str(work / "inputs" / name), str(out))
    assert result.returncode in (0, 1), result.stderr
    return out.read_bytes(), result.stderr.strip()


def png_facts(data):
    """A PNG's chunk types (a run of IDAT as one), its texts, its palette and
    its pixels as indices."""
    types, at = [], 8
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind = data[at + 4:at + 8].decode()
        if not (kind == "IDAT" and types and types[-1] == "IDAT"):
            types.append(kind)
        at += 12 + length
    image = Image.open(io.BytesIO(data))
    image.load()
    return {"chunks": types, "ihdr": data[8:33], "texts": dict(image.text), "mode": image.mode,
            "palette": image.getpalette()[: 3 * (1 << image.info.get("bits", 8))] if image.mode == "P" else None,
            "pixels": list(image.getdata())}


@pytest.mark.parametrize("name", PICTURES)
def test_facts_or_message_as_info(page, work, name):
    """Each card shows --info's facts, or the program's own refusal."""
    shown = json.loads(card(page, "pictures", name).find_element(By.CLASS_NAME, "facts").text)
    (line,) = run_kavlo("--info", str(work / "inputs" / name)).stdout.splitlines()
    expected = json.loads(line)
    assert shown.pop("name") == name
    expected.pop("name")
    if "error" in expected:
        # The page names the chosen file, and its "error" leaves the name out as --info's does.
        assert shown.pop("error") == expected.pop("error")
        assert not card(page, "pictures", name).find_elements(By.CSS_SELECTOR, "button.download")
    assert shown == expected


@pytest.mark.parametrize("name", CONVERTIBLE)
def test_picture_drawn_as_its_rows(page, work, name):
    """The canvas holds the picture's own pixels, as its PNG decodes."""
    expected, _ = expected_output(work, name, "png")
    rgb = Image.open(io.BytesIO(expected)).convert("RGB")
    drawn = page.execute_script(
        "const c = arguments[0]; const d = c.getContext('2d').getImageData(0, 0, c.width, c.height);"
        "return [c.width, c.height, Array.from(d.data)];",
        card(page, "pictures", name).find_element(By.TAG_NAME, "canvas"))
    assert (drawn[0], drawn[1]) == rgb.size
    flat = drawn[2]
    assert [tuple(flat[i:i + 3]) for i in range(0, len(flat), 4)] == list(rgb.getdata())


@pytest.mark.parametrize("key", list(FORMATS))
def test_downloads_match_the_program(page, work, key):
    Select(page.find_element(By.ID, "format")).select_by_value(key)
    for name in CONVERTIBLE:
        click_for_download(card(page, "pictures", name).find_element(By.CSS_SELECTOR, "button.download"))
        out_name = name.rsplit(".", 1)[0] + "." + key
        got = take_download(work, out_name)
        expected, message = expected_output(work, name, key)
        if key == "png":
            assert png_facts(got) == png_facts(expected), name
        else:
            assert got == expected, name
        shown = card(page, "pictures", name).find_elements(By.CSS_SELECTOR, ".message.conversion")
        if message:  # the picture cut short: written whole, and said so, naming the file
            assert [m.text for m in shown] == [name + ": " + after_label(message)]
        else:
            assert not shown


def test_png_without_texts(page, work):
    Select(page.find_element(By.ID, "format")).select_by_value("png")
    page.find_element(By.ID, "no-text").click()
    try:
        click_for_download(card(page, "pictures", "eight.pic").find_element(By.CSS_SELECTOR, "button.download"))
        got = png_facts(take_download(work, "eight.png"))
    finally:
        page.find_element(By.ID, "no-text").click()
    out = work / "expected/eight-no-text.png"
    run_kavlo("-p", "--no-text", str(work / "inputs/eight.pic"), str(out))
    assert got == png_facts(out.read_bytes())
    assert got["texts"] == {}


def test_zip_holds_every_conversion(page, work):
    Select(page.find_element(By.ID, "format")).select_by_value("gif")
    click_for_download(page.find_element(By.ID, "download-all"))
    archive = zipfile.ZipFile(io.BytesIO(take_download(work, "kavlo-gif.zip")))
    assert archive.testzip() is None  # every entry's CRC-32
    assert [i.filename for i in archive.infolist()] == [n.rsplit(".", 1)[0] + ".gif" for n in CONVERTIBLE]
    for info, name in zip(archive.infolist(), CONVERTIBLE):
        assert info.compress_type == zipfile.ZIP_STORED
        assert archive.read(info) == expected_output(work, name, "gif")[0]


# ---- The way back ----

def mode_palettes(work):
    """Each mode's colours, as kavlo's own PNG of a picture in it gives them."""
    palettes = {}
    for mode, name in [(0, "four.pic"), (2, "two.pic"), (8, "eight.pic")]:
        png = Image.open(io.BytesIO(expected_output(work, name, "png")[0]))
        flat = png.getpalette()[: 3 * {0: 4, 2: 2, 8: 8}[mode]]
        palettes[mode] = [tuple(flat[i:i + 3]) for i in range(0, len(flat), 3)]
    return palettes


def turned_exif():
    """EXIF whose orientation (6) turns the image a quarter to the right."""
    exif = Image.Exif()
    exif[0x0112] = 6
    return exif.tobytes()


def way_back_images(work):
    """(file name, mode, nearest) of each image, written by Pillow."""
    p = mode_palettes(work)
    folder = work / "images"
    gamma = PngImagePlugin.PngInfo()
    gamma.add(b"gAMA", struct.pack(">I", 100000))  # 1.0: far from sRGB, so a conversion would show
    srgb = PngImagePlugin.PngInfo()
    srgb.add(b"sRGB", b"\0")
    off = rgb(15, 6, p[0], 7)
    off.putpixel((4, 3), (128, 64, 192))
    unpaired = rgb(21, 6, p[8], 8, paired=True)
    unpaired.putpixel((7, 2), p[8][1] if unpaired.getpixel((6, 2)) != p[8][1] else p[8][2])
    made = [
        ("rgb4.png", lambda f: rgb(21, 7, p[0], 1).save(f), -1, False),
        ("rgb2.png", lambda f: rgb(19, 5, p[2], 2).save(f), -1, False),
        ("rgb8.png", lambda f: rgb(21, 6, p[8], 3, paired=True).save(f), -1, False),
        ("gamma.png", lambda f: rgb(13, 5, p[0], 4).save(f, pnginfo=gamma), -1, False),
        ("srgb.png", lambda f: rgb(13, 5, p[8], 5, paired=True).save(f, pnginfo=srgb), -1, False),
        # The mode's palette but only two of its colours: the mode is kept.
        ("kept8.png", lambda f: indexed(17, 4, p[8], [0, 7], 6).save(f), -1, False),
        ("kept8.gif", lambda f: indexed(18, 4, p[8], [0, 7], 6).save(f), -1, False),
        ("four.bmp", lambda f: indexed(19, 5, p[0], [0, 1, 2, 3], 9).save(f), -1, False),
        ("forced8.png", lambda f: rgb(20, 3, p[2], 10, paired=True).save(f), 8, False),
        ("off.png", lambda f: off.save(f), -1, False),
        ("off-nearest.png", lambda f: off.save(f), -1, True),
        ("unpaired.png", lambda f: unpaired.save(f), 8, False),
        # The browser decodes JPEG and WebP: a lossless WebP keeps its
        # colours; a JPEG of flat blocks, turned by its EXIF orientation,
        # comes back in the 4 colours with --nearest.
        ("four.webp", lambda f: rgb(21, 7, p[0], 11).save(f, lossless=True), -1, False),
        ("turned.jpg", lambda f: rgb(6, 4, p[0], 12).resize((48, 32), Image.NEAREST).save(
            f, quality=95, exif=turned_exif()), 0, True),
    ]
    for name, save, _, _ in made:
        save(str(folder / name))
    return [(name, mode, nearest) for name, _, mode, nearest in made]


def test_way_back_matches_to_picture(driver, server, work):
    open_page(driver, server + "/kavlo.html")
    for name, mode, nearest in way_back_images(work):
        Select(driver.find_element(By.ID, "make-mode")).select_by_value(str(mode))
        box = driver.find_element(By.ID, "nearest")
        if box.is_selected() != nearest:
            box.click()
        if driver.find_element(By.ID, "clear-images").is_enabled():
            driver.find_element(By.ID, "clear-images").click()
        driver.find_element(By.ID, "image-files").send_keys(str(work / "images" / name))
        WebDriverWait(driver, 30).until(lambda d: d.find_elements(By.CSS_SELECTOR, "#image-cards .card"))
        shown = card(driver, "way-back", name)
        out = work / "expected" / (name + ".pic")
        args = ["--to-picture"] + (["-m", str(mode)] if mode >= 0 else []) + (["--nearest"] if nearest else [])
        result = run_kavlo(*args, str(work / "images" / name), str(out))
        if result.returncode != 0:
            assert not shown.find_elements(By.CSS_SELECTOR, "button.download"), name
            message = shown.find_element(By.CLASS_NAME, "message").text
            assert after_label(message) == in_library_words(after_label(result.stderr.strip())), name
            continue
        assert result.returncode == 0, result.stderr
        click_for_download(shown.find_element(By.CSS_SELECTOR, "button.download"))
        assert take_download(work, name.rsplit(".", 1)[0] + ".pic") == out.read_bytes(), name
        if nearest:
            # The count; the program's line may first say that 4 colours were
            # taken for columns that do not pair, which the page is not told
            # (its picture's bytes, compared above, show the mode).
            line = after_label(result.stderr.strip()).rsplit("; ", 1)[-1]
            assert line == shown.find_element(By.CLASS_NAME, "changed").text


# The way back's size and dither choices: size (own, fit, exact), W, H,
# --smooth, dither (the select's value), --nearest, colour mode; and the
# program's options for them.
SHAPES = [
    (("own", 512, 256, False, "2", False, "-1"), ["--dither"]),
    (("fit", 512, 256, False, "3", False, "-1"), ["--fit=512x256", "--dither=atkinson"]),
    (("fit", 30, 12, False, "4", False, "8"), ["-m", "8", "--fit=30x12", "--dither=ordered"]),
    (("exact", 64, 20, True, "1", False, "-1"), ["--size=64x20", "--smooth", "--dither=none"]),
    (("fit", 80, 80, True, "0", True, "0"), ["-m", "0", "--fit=80x80", "--smooth", "--nearest"]),
]
SHAPE_FIELDS = ["make-size", "make-width", "make-height", "smooth", "dither", "nearest", "make-mode"]


def set_choice(driver, element_id, value):
    """Leaves a way-back choice at `value` as a user leaves it (its change
    event) and waits until every card has been made again."""
    cards = driver.find_elements(By.CSS_SELECTOR, "#image-cards .card")
    changed = driver.execute_script(
        "const [e, v] = arguments;"
        "if (String(e.type === 'checkbox' ? e.checked : e.value) === String(v)) return false;"
        "if (e.type === 'checkbox') e.checked = v; else e.value = v;"
        "e.dispatchEvent(new Event('change')); return true;",
        driver.find_element(By.ID, element_id), value)
    if changed:
        for shown in cards:
            WebDriverWait(driver, 30).until(expected_conditions.staleness_of(shown))


def drawn_pixels(driver, shown):
    """The card's canvas: its size and its pixels as (red, green, blue)."""
    width, height, flat = driver.execute_script(
        "const c = arguments[0]; const d = c.getContext('2d').getImageData(0, 0, c.width, c.height);"
        "return [c.width, c.height, Array.from(d.data)];", shown.find_element(By.TAG_NAME, "canvas"))
    return (width, height), [tuple(flat[i:i + 3]) for i in range(0, len(flat), 4)]


def test_way_back_sizes_and_dithers(driver, server, work):
    """A photograph's stand-in as PNG and JPEG through each dither, fitting
    and exact sizes: drawn as the picture it makes, and, for the PNG, saved
    byte for byte as --to-picture writes it. The browser decodes the JPEG
    with its own decoder, whose pixels may differ a little from libjpeg's,
    so its picture is held to the program's size and, with a mode chosen,
    its mode; its drawing to that mode's colours."""
    open_page(driver, server + "/kavlo.html")
    image = photo(37, 23, 1)
    files = {"photo.png": dict(), "photo.jpg": dict(quality=85)}
    for name, options in files.items():
        image.save(str(work / "images" / name), **options)
    driver.find_element(By.ID, "image-files").send_keys("\n".join(str(work / "images" / n) for n in files))
    WebDriverWait(driver, 30).until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#image-cards .card")) == 2)
    for choices, options in SHAPES:
        for field, value in zip(SHAPE_FIELDS, choices):
            set_choice(driver, field, value)
        for name in files:
            out = work / "expected" / f"{name}-shaped.pic"
            result = run_kavlo("--to-picture", *options, str(work / "images" / name), str(out))
            assert result.returncode == 0, result.stderr
            expected = out.read_bytes()
            width, height, _, mode = struct.unpack(">hhhB", expected[2:9])
            png = work / "expected" / f"{name}-shaped.png"
            assert run_kavlo("--quiet", "-p", str(out), str(png)).returncode == 0
            picture = Image.open(png).convert("RGB")
            shown = card(driver, "way-back", name)
            size, pixels = drawn_pixels(driver, shown)
            assert size == (width, height), (name, options)
            click_for_download(shown.find_element(By.CSS_SELECTOR, "button.download"))
            got = take_download(work, name.rsplit(".", 1)[0] + ".pic")
            if name.endswith(".png"):
                assert pixels == list(picture.getdata()), options
                assert got == expected, options
                # The count of pixels moved, as the program's last line ends.
                line = after_label(result.stderr.strip().splitlines()[-1]).rsplit("; ", 1)[-1]
                assert shown.find_element(By.CLASS_NAME, "changed").text == line, options
            else:
                assert struct.unpack(">hhh", got[2:8])[:2] == (width, height), options
                palette = set(mode_palettes(work)[got[8]])
                assert set(pixels) <= palette, options
                if choices[-1] != "-1":
                    assert got[8] == mode, options


def test_way_back_size_typed_wrong(driver, server, work):
    open_page(driver, server + "/kavlo.html")
    rgb(9, 5, mode_palettes(work)[0], 2).save(str(work / "images/small.png"))
    driver.find_element(By.ID, "image-files").send_keys(str(work / "images/small.png"))
    WebDriverWait(driver, 30).until(lambda d: d.find_elements(By.CSS_SELECTOR, "#image-cards .card"))
    set_choice(driver, "make-size", "fit")
    for wrong in ["0", "32768", "2.5", ""]:
        set_choice(driver, "make-width", wrong)
        shown = card(driver, "way-back", "small.png")
        assert not shown.find_elements(By.CSS_SELECTOR, "button.download"), wrong
        assert "1 to 32767" in shown.find_element(By.CLASS_NAME, "message").text
    set_choice(driver, "make-width", "18")
    assert drawn_pixels(driver, card(driver, "way-back", "small.png"))[0] == (18, 10)


# ---- Nothing leaves the machine ----

def test_no_request_after_load(driver, server, work):
    """From its load on, through pictures shown, a download in each format,
    the zip and the way back, every request the page made was for a blob: or
    data: address and the server saw none; and the policy refuses a request
    the page tries."""
    def requested(log):
        return [json.loads(e["message"])["message"]["params"]["request"]["url"] for e in log
                if json.loads(e["message"])["message"]["method"] == "Network.requestWillBeSent"]

    driver.get_log("performance")  # what earlier tests left
    open_page(driver, server + "/kavlo.html")
    # The log shows the page's own request: it would show any other.
    assert requested(driver.get_log("performance")) == [server + "/kavlo.html"]
    served = len(Recording.requests)
    driver.find_element(By.ID, "picture-files").send_keys(str(work / "inputs/four.pic"))
    WebDriverWait(driver, 30).until(lambda d: d.find_elements(By.CSS_SELECTOR, "#picture-cards button.download"))
    for key in FORMATS:
        Select(driver.find_element(By.ID, "format")).select_by_value(key)
        click_for_download(card(driver, "pictures", "four.pic").find_element(By.CSS_SELECTOR, "button.download"))
        take_download(work, "four." + key)
    click_for_download(driver.find_element(By.ID, "download-all"))
    take_download(work, "kavlo-png.zip")
    rgb(8, 2, mode_palettes(work)[2], 1).save(str(work / "images/probe.png"))
    driver.find_element(By.ID, "image-files").send_keys(str(work / "images/probe.png"))
    WebDriverWait(driver, 30).until(lambda d: d.find_elements(By.CSS_SELECTOR, "#image-cards button.download"))
    click_for_download(card(driver, "way-back", "probe.png").find_element(By.CSS_SELECTOR, "button.download"))
    take_download(work, "probe.pic")
    refused = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "fetch('/probe').then(() => done('fetched'), (e) => done('refused: ' + e.name));")
    assert refused.startswith("refused")
    assert Recording.requests[served:] == []
    assert [u for u in requested(driver.get_log("performance")) if not u.startswith(("blob:", "data:"))] == []


def test_saved_page_converts_from_disk(driver, work):
    """The page saved to disk and opened from there converts to PNG."""
    saved = work / "saved.html"
    shutil.copy(PAGE, saved)
    open_page(driver, saved.as_uri())
    driver.find_element(By.ID, "picture-files").send_keys(str(work / "inputs/four.pic"))
    WebDriverWait(driver, 30).until(lambda d: d.find_elements(By.CSS_SELECTOR, "#picture-cards button.download"))
    Select(driver.find_element(By.ID, "format")).select_by_value("png")
    click_for_download(card(driver, "pictures", "four.pic").find_element(By.CSS_SELECTOR, "button.download"))
    assert png_facts(take_download(work, "four.png")) == png_facts(expected_output(work, "four.pic", "png")[0])


def test_screenshot(driver, server, work):
    """The page with pictures shown, for the README."""
    open_page(driver, server + "/kavlo.html")
    names = [str(ROOT / "examples/testcard.pic"), str(work / "inputs/eight.pic"), str(work / "inputs/notes.png")]
    driver.find_element(By.ID, "picture-files").send_keys("\n".join(names))
    WebDriverWait(driver, 30).until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#picture-cards .card")) == 3)
    Select(card(driver, "pictures", "eight.pic").find_element(By.CLASS_NAME, "zoom")).select_by_value("8")
    target = pathlib.Path(os.environ.get("KAVLO_WEB_SCREENSHOT", str(work / "web.png")))
    assert driver.find_element(By.TAG_NAME, "body").screenshot(str(target))
    assert Image.open(target).size[0] > 600
