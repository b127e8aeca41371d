"""The program's words for the settings its messages name (-m, --nearest),
and the library's (kavlo_make_options.nearest, ...), read from the two
tables the code itself words them with (src/commands/setting_words.h and
src/library/setting_words.h), so that a test comparing the program's line
with the library's, the module's or the page's puts it in the library's
words exactly as the library does."""

import pathlib
import re

ROOT = pathlib.Path(__file__).resolve().parents[2]

# The fields of SettingWords (src/picture/setting_words.h), in order.
FIELDS = ("mode", "dumpMode", "nearestMoves", "modeFour", "modeFourNearest", "nearestFour", "ownMode", "readsImages")


def _table(path, name):
    text = (ROOT / path).read_text()
    body = re.search(name + r"\s*\{(.*?)\};", text, re.S).group(1)
    words = [re.sub(r"\\(.)", r"\1", s) for s in re.findall(r'"((?:[^"\\]|\\.)*)"', body)]
    assert len(words) == len(FIELDS), (path, words)
    return dict(zip(FIELDS, words))


PROGRAM = _table("src/commands/setting_words.h", "CommandLineWords")
LIBRARY = _table("src/library/setting_words.h", "LibraryWords")

# Whole texts, the program's and the library's: a hint that holds another
# ends with it, so the longer ones come first.
_HINTS = sorted(("nearestMoves", "modeFour", "modeFourNearest", "nearestFour", "ownMode", "readsImages"),
                key=lambda field: -len(PROGRAM[field]))
PAIRS = [(f" (from {PROGRAM['dumpMode']}) ", f" (from {LIBRARY['dumpMode']}) "),
         (f"; give {PROGRAM['dumpMode']} to ", f"; give {LIBRARY['dumpMode']} to ")] + [
    (PROGRAM[field], LIBRARY[field]) for field in _HINTS]


def in_library_words(line):
    """The program's line with the library's words for the settings it
    names: a leading "-m N" (a colour mode refused) is "mode N"."""
    lead = PROGRAM["mode"] + " "
    if line.startswith(lead) and " is not a colour mode: " in line:
        return LIBRARY["mode"] + " " + line[len(lead):]
    for program, library in PAIRS:
        line = line.replace(program, library, 1)
    return line
