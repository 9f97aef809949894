#!/usr/bin/env python3
"""Nuvrel's main job, shown: notepad holds a word typed on the wrong layout, Alt+Shift+H
is pressed through the X display, and the text before and after is printed.

With DISPLAY set the Wine desktop opens on that display and, when standard input is a
terminal, stays until Enter is pressed, so that the hotkey can be tried by hand.
Without DISPLAY everything happens on a private X server.
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
from harness import HarnessError, Session, wait_until  # noqa: E402

WORD = "akuo"  # the keys of the Hebrew word shalom, typed with the English layout on


def desktop_window(session):
    """The X window of the Wine desktop, for a screenshot of just that on a real display."""
    try:
        out = subprocess.run(["xdotool", "search", "--name", "Wine desktop"], env=session.env,
                             timeout=10, capture_output=True, text=True, stdin=subprocess.DEVNULL)
        ids = out.stdout.split()
        return ids[0] if ids else None
    except (subprocess.SubprocessError, OSError):
        return None


def shot(session, path, own_display):
    window = None if own_display else desktop_window(session)
    subprocess.run(["import", "-window", window or "root", path], env=session.env, timeout=60,
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--out", default=os.path.join(harness.ROOT, "build", "demo"))
    parser.add_argument("--no-wait", action="store_true", help="do not wait for Enter")
    args = parser.parse_args()
    if not os.path.exists(harness.NUVREL_EXE):
        print("nuvrel.exe is not built yet: %s (bash scripts/setup.sh --build-only)"
              % harness.NUVREL_EXE)
        return 1
    os.makedirs(args.out, exist_ok=True)
    before_png = os.path.join(args.out, "notepad-before.png")
    after_png = os.path.join(args.out, "notepad-after.png")
    user_display = os.environ.get("DISPLAY") or None
    session = Session("demo", display=user_display)
    print("starting a Wine desktop on %s ..." % (
        "your display " + user_display if user_display else "a private X server"))
    try:
        session.start()
        session.start_notepad()
        nuvrel = session.start_nuvrel()
        if not wait_until(lambda: session.helper("nuvrel")["count"] != "0", 30, 0.1):
            raise HarnessError("nuvrel.exe did not come up")
        time.sleep(0.5)
        session.helper("settext", WORD)
        session.helper("setsel", len(WORD), len(WORD))  # caret right behind the word
        session.helper("front")
        before = session.helper("gettext")["text"]
        shot(session, before_png, user_display is None)
        print("notepad before : %s   (the caret is right behind the word)" % before)
        print("pressing Alt+Shift+H (xdotool, through the X display) ...")
        if user_display:
            subprocess.run(["xdotool", "search", "--name", "Wine desktop", "windowactivate"],
                           env=session.env, timeout=10, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        session.key("alt+shift+h")
        after = wait_until(lambda: (lambda t: t if t != before else None)(
            session.helper("gettext")["text"]), 10, 0.05)
        time.sleep(0.5)  # the clipboard is put back at the end of the cycle
        after = session.helper("gettext")["text"]
        shot(session, after_png, user_display is None)
        print("notepad after  : %s" % after)
        print("screenshots    : %s (before), %s (after)" % (before_png, after_png))
        if after == before:
            print("nothing was converted")
            return 1
        if user_display and sys.stdin.isatty() and not args.no_wait:
            input("Nuvrel runs in that Wine desktop: select text in notepad and press "
                  "Alt+Shift+H yourself. Press Enter here to end it. ")
        return 0 if nuvrel.poll() is None else 1
    except HarnessError as exc:
        print("demo failed: %s" % exc)
        return 1
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main())
