#!/usr/bin/env python3
"""The documents' screenshots, cropped to what they show.

The end-to-end groups that take them (`conversion`, `second-start`, `hotkey-taken`,
`tray-exit`) run under Wine with `--pictures`, which saves the whole 1024x768 Wine
desktop; this crops each to its window and writes it into docs/:

  - notepad-before.png, notepad-after.png: notepad's title, menu and first line
    (notepad opens at the desktop's top left corner; NOTEPAD_TOP rows of it);
  - already-running.png, hotkey-warning.png: the message box alone, found as the part of
    notepad's empty, white editing area that is not white (window_crop);
  - tray-balloon.png, tray-menu.png: already the tray's corner, copied as they are.

PNGs are written without a time or any other chunk of the moment, so the same shots give
the same bytes.

    scripts/doc-pictures.py [--shots DIR] [--out DIR]

With --shots, the shots already in DIR (from `bash tests/wine/run.sh --pictures DIR
conversion second-start hotkey-taken tray-exit`) are cropped; without it, those groups
are run first into build/doc-pictures/.
"""

import argparse
import os
import shutil
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
GROUPS = ["conversion", "second-start", "hotkey-taken", "tray-exit"]

# Notepad's window at the desktop's top left corner: its width, and the rows of its title
# bar, menu bar and first line of text.
NOTEPAD_WIDTH = 728
NOTEPAD_TOP = 80
# Notepad's editing area (left, top, right, bottom; the scroll bar left out), white but for
# a message box over it.
EDIT_AREA = (7, 45, 704, 518)
WHITE = (255, 255, 255)
# A message box is larger than this in both directions; anything smaller is not one.
SMALLEST_BOX = (120, 60)

NOTEPAD_SHOTS = ["notepad-before.png", "notepad-after.png"]
BOX_SHOTS = ["already-running.png", "hotkey-warning.png"]
AS_THEY_ARE = ["tray-balloon.png", "tray-menu.png"]
PNG_WITHOUT_MOMENT = ["-strip", "-define", "png:exclude-chunks=date,time"]


class PictureError(Exception):
    pass


def magick(*args, capture=False):
    out = subprocess.run(["convert"] + list(args), check=True, stdin=subprocess.DEVNULL,
                         stdout=subprocess.PIPE if capture else None)
    return out.stdout if capture else None


def pixels(path):
    """(width, height, rows of RGB tuples) of a picture, read through a binary PPM."""
    data = magick(path, "-depth", "8", "ppm:-", capture=True)
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    if fields[0] != b"P6" or fields[3] != b"255":
        raise PictureError("%s: not an 8-bit picture" % path)
    width, height = int(fields[1]), int(fields[2])
    body = data[at + 1:]
    return width, height, [[tuple(body[(y * width + x) * 3:(y * width + x) * 3 + 3])
                            for x in range(width)] for y in range(height)]


def window_crop(path):
    """The crop "WxH+X+Y" of the message box over notepad's empty editing area."""
    width, height, rows = pixels(path)
    left, top, right, bottom = EDIT_AREA
    if width <= right or height <= bottom:
        raise PictureError("%s: %dx%d, smaller than the Wine desktop" % (path, width, height))
    xs, ys = [], []
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            if rows[y][x] != WHITE:
                xs.append(x)
                ys.append(y)
    if not xs:
        raise PictureError("%s: no message box over notepad's editing area" % path)
    box_w, box_h = max(xs) - min(xs) + 1, max(ys) - min(ys) + 1
    if box_w < SMALLEST_BOX[0] or box_h < SMALLEST_BOX[1]:
        raise PictureError("%s: what is not white is %dx%d, too small for a message box"
                           % (path, box_w, box_h))
    return "%dx%d+%d+%d" % (box_w, box_h, min(xs), min(ys))


def crop(source, target, geometry):
    magick(source, "-crop", geometry, "+repage", *PNG_WITHOUT_MOMENT, target)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--shots", help="crop the shots already in this folder")
    parser.add_argument("--out", default=os.path.join(ROOT, "docs"))
    args = parser.parse_args()
    shots = args.shots
    if not shots:
        shots = os.path.join(ROOT, "build", "doc-pictures")
        shutil.rmtree(shots, ignore_errors=True)
        code = subprocess.run(["bash", os.path.join(ROOT, "tests", "wine", "run.sh"),
                               "--jobs", "2", "--pictures", shots] + GROUPS).returncode
        if code != 0:
            print("doc-pictures: the groups that take the shots failed (exit code %d)" % code)
            return 1
    try:
        for name in NOTEPAD_SHOTS + BOX_SHOTS + AS_THEY_ARE:
            if not os.path.isfile(os.path.join(shots, name)):
                raise PictureError("%s: no such shot in %s" % (name, shots))
        os.makedirs(args.out, exist_ok=True)
        for name in NOTEPAD_SHOTS:
            crop(os.path.join(shots, name), os.path.join(args.out, name),
                 "%dx%d+0+0" % (NOTEPAD_WIDTH, NOTEPAD_TOP))
        for name in BOX_SHOTS:
            source = os.path.join(shots, name)
            crop(source, os.path.join(args.out, name), window_crop(source))
        for name in AS_THEY_ARE:
            magick(os.path.join(shots, name), *PNG_WITHOUT_MOMENT, os.path.join(args.out, name))
    except (PictureError, subprocess.CalledProcessError) as exc:
        print("doc-pictures: %s" % exc)
        return 1
    for name in NOTEPAD_SHOTS + BOX_SHOTS + AS_THEY_ARE:
        print("picture: %s" % os.path.relpath(os.path.join(args.out, name)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
