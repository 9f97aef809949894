#!/usr/bin/env python3
"""The README's animated picture of Nuvrel's main job, made from the demo's screenshots.

On a private X server under Wine: notepad is empty, `akuo` is typed key by key (the keys
of the Hebrew word shalom with the English layout on), Alt+Shift+H is pressed, and notepad
shows the word converted. A screenshot is taken at each step; ImageMagick crops them to
notepad's title, menu and first line, doubles them pixel for pixel (SCALE, so that the
word reads at the README's width), marks the frame where the hotkey is pressed, and joins
them into a looping GIF with fixed delays and nothing of the moment it was made (no time,
no comment, no profile): the same screenshots give the same bytes.

    scripts/demo.sh --animation [FILE]    (FILE: docs/demo.gif by default)
"""

import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "wine"))

import harness  # noqa: E402
from demo import WORD  # noqa: E402
from harness import HarnessError, Session, wait_until  # noqa: E402

# The part of the Wine desktop that notepad's title, menu and first line of text take up
# (notepad opens at the desktop's top left corner). Each frame is then scaled up by SCALE
# with every pixel repeated (no smoothing, so the same shot gives the same frame): 680x192.
CROP = "340x96+0+0"
SCALE = 2
# Where the hotkey's label goes, in the scaled frame.
LABEL_BOX = "300,124 660,176"
LABEL_AT = "+320+162"
LABEL_SIZE = 34
FONT = "DejaVu-Sans-Bold"

# Hundredths of a second per frame: the empty editor, each key typed, the word typed,
# the hotkey, the converted word.
DELAY_EMPTY = 80
DELAY_KEY = 30
DELAY_TYPED = 100
DELAY_HOTKEY = 90
DELAY_CONVERTED = 300


def caret_shown(session):
    """End, with the caret already at the end: the edit control shows its caret and starts
    its blink afresh, so that every screenshot taken right after shows it."""
    session.key("End")


def snap(session, frames, name):
    caret_shown(session)
    path = os.path.join(frames, name)
    session.screenshot(path, CROP)
    return scaled(path)


def scaled(path):
    """The shot at path scaled up in place, each pixel repeated SCALE times each way."""
    magick(path, "-scale", "%d%%" % (SCALE * 100), path)
    return path


def magick(*args):
    subprocess.run(["convert"] + list(args), check=True, stdin=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", nargs="?", default=os.path.join(harness.ROOT, "docs", "demo.gif"))
    parser.add_argument("--frames", default=os.path.join(harness.ROOT, "build", "demo", "frames"),
                        help="where the screenshots go")
    args = parser.parse_args()
    if not os.path.exists(harness.NUVREL_EXE):
        print("nuvrel.exe is not built yet: %s (bash scripts/setup.sh --build-only)"
              % harness.NUVREL_EXE)
        return 1
    os.makedirs(args.frames, exist_ok=True)
    session = Session("demo-animation")
    shots = []
    try:
        session.start()
        session.start_notepad()
        session.start_nuvrel()
        if not wait_until(lambda: session.helper("nuvrel")["count"] != "0", 30, 0.1):
            raise HarnessError("nuvrel.exe did not come up")
        time.sleep(0.5)
        session.helper("settext", "")
        session.helper("setsel", 0, 0)
        session.helper("front")
        shots.append((snap(session, args.frames, "0-empty.png"), DELAY_EMPTY))
        for n in range(1, len(WORD) + 1):
            session.key(WORD[n - 1])
            if not wait_until(lambda: session.helper("gettext")["text"] == WORD[:n], 10, 0.05):
                raise HarnessError("notepad did not take the key %r" % WORD[n - 1])
            delay = DELAY_TYPED if n == len(WORD) else DELAY_KEY
            shots.append((snap(session, args.frames, "%d-typed.png" % n), delay))
        typed = shots[-1][0]
        session.key("alt+shift+h")
        if not wait_until(lambda: session.helper("gettext")["text"] != WORD, 10, 0.05):
            raise HarnessError("Alt+Shift+H converted nothing")
        time.sleep(1.0)  # the cycle ends with the clipboard put back
        converted = session.helper("gettext")["text"]
        print("notepad: %s -> %s" % (WORD, converted))
        after = snap(session, args.frames, "%d-converted.png" % (len(WORD) + 1))
    except HarnessError as exc:
        print("demo animation failed: %s" % exc)
        return 1
    finally:
        session.close()

    hotkey = os.path.join(args.frames, "%d-hotkey.png" % len(WORD))
    magick(typed, "-fill", "#1f4e79", "-stroke", "#1f4e79", "-draw",
           "roundrectangle %s 6,6" % LABEL_BOX, "-stroke", "none", "-fill", "white",
           "-font", FONT, "-pointsize", str(LABEL_SIZE), "-annotate", LABEL_AT, "Alt+Shift+H", hotkey)
    sequence = []
    for path, delay in shots + [(hotkey, DELAY_HOTKEY), (after, DELAY_CONVERTED)]:
        sequence += ["-delay", str(delay), path]
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    magick(*sequence, "-loop", "0", "-strip", "+dither", "-colors", "64", "-layers",
           "Optimize", args.out)
    print("animation: %s (%d bytes)" % (args.out, os.path.getsize(args.out)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
