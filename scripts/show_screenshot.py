#!/usr/bin/python3
"""Draws what `kavlo --show` prints on an 80 x 24 terminal as a PNG: the
command line, the size line, the picture's cells from kavlo's own escapes,
and the next prompt. The README's picture of --show is made with it.

Usage: show_screenshot.py KAVLO PICTURE OUT.png
"""
import os
import re
import subprocess
import sys

from PIL import Image, ImageDraw, ImageFont

CELL_WIDTH, CELL_HEIGHT = 8, 16
COLUMNS, LINES = 80, 24
BACKGROUND, TEXT = (30, 30, 30), (210, 210, 210)
BLOCK = "\u2580"  # upper half block: foreground above, background below


def cells(escapes):
    """The rows of (foreground, background) cells in kavlo's output; a
    colour of None is the terminal's own."""
    rows, row = [], []
    foreground = background = None
    for token in re.findall(r"\x1b\[([0-9;]*)m|(.)", escapes, re.S):
        parameters, char = token
        if char == "":
            codes = [int(c or 0) for c in parameters.split(";")]
            while codes:
                code = codes.pop(0)
                if code == 0:
                    foreground = background = None
                elif code in (38, 48) and codes[:1] == [2]:
                    colour = tuple(codes[1:4])
                    codes = codes[4:]
                    if code == 38:
                        foreground = colour
                    else:
                        background = colour
                else:
                    raise ValueError(f"unexpected escape {parameters}")
        elif char == BLOCK:
            row.append((foreground, background))
        elif char == "\n":
            rows.append(row)
            row = []
        else:
            raise ValueError(f"unexpected character {char!r}")
    return rows


def main():
    kavlo, picture, out = sys.argv[1:]
    shown = os.path.relpath(picture, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    environment = dict(os.environ, COLUMNS=str(COLUMNS), LINES=str(LINES))
    run = subprocess.run([kavlo, "--show", picture], capture_output=True, env=environment, check=True)
    text_lines = ["$ kavlo --show " + shown] + run.stderr.decode().splitlines()
    drawing = cells(run.stdout.decode())
    image = Image.new("RGB", (COLUMNS * CELL_WIDTH, (len(text_lines) + len(drawing) + 1) * CELL_HEIGHT),
                      BACKGROUND)
    draw = ImageDraw.Draw(image)
    font = ImageFont.load_default()

    def write(line, text):
        for column, char in enumerate(text):
            draw.text((column * CELL_WIDTH + 1, line * CELL_HEIGHT + 2), char, font=font, fill=TEXT)

    for line, text in enumerate(text_lines):
        write(line, text)
    for y, row in enumerate(drawing, start=len(text_lines)):
        for x, (foreground, background) in enumerate(row):
            left, top = x * CELL_WIDTH, y * CELL_HEIGHT
            half = CELL_HEIGHT // 2
            draw.rectangle([left, top, left + CELL_WIDTH - 1, top + half - 1], fill=foreground or BACKGROUND)
            draw.rectangle([left, top + half, left + CELL_WIDTH - 1, top + CELL_HEIGHT - 1],
                           fill=background or BACKGROUND)
    write(len(text_lines) + len(drawing), "$")
    image.save(out)


if __name__ == "__main__":
    main()
