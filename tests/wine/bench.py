#!/usr/bin/env python3
"""Figures of nuvrel.exe under Wine, printed, never asserted.

- The conversion cycle's wall time, from the moment the hotkey's H key goes down to the
  pasted text and to the end of the cycle (the clipboard put back), for the selection
  path and for the previous-word path, beside the sum of that path's fixed waits
  (340 ms and 500 ms) as a ratio. The chord as a hand presses it: Shift, Alt and H
  30 ms apart, H held 150 ms (--hold), then H, Alt and Shift let go 20 ms apart; the
  figures from the first key (Shift) are 60 ms longer. --hold 0: xdotool's own chord,
  let go at once.
- With a key typed 50 ms after the hand has let go of the chord (after the hotkey, with
  --hold 0), held back while the cycle runs: the time from the hotkey to that key being
  typed, beside the cycle's end. A key typed while Alt and Shift are still down is typed
  with them, as Alt+Shift+X, and no text.
- With an editor that reads the clipboard 300 ms after Ctrl+V on a worker thread: the
  time from its read to the clipboard put back.
- The processor time nuvrel.exe uses over 30 s of idling, read from /proc/<pid>/stat of
  the Wine process that runs it; its peak memory (VmHWM); the size of the exe.
- With --base EXE: the previous-word path for `akuo` and for `ac,` (the `,` gives ת, at
  which Scintilla's word keys stop), in notepad and in SciTE (scripts/build-scite.sh), for
  that build and for this one in the same run, with how many cycles gave the word the user
  meant. --word-path-only prints only that.
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
import real_programs  # noqa: E402
from harness import Session, wait_until  # noqa: E402
from scenarios import expected_conversion, prepare  # noqa: E402

LATE_READ_MS = 300

PATHS = [
    # name, waits (ms), text, selection
    ("selection", 340, "Bench akuo", (6, 10)),
    ("previous word", 500, "Bench akuo", (10, 10)),
]


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the line, 12 and 13 after the name
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def status_kib(pid, key):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return None


def fmt(values):
    if not values:
        return "-"
    return "median %.0f (%.0f..%.0f)" % (statistics.median(values), min(values), max(values))


# The previous-word path in two editors: notepad's Edit control, whose word keys stop at
# spaces, and SciTE's Scintilla, whose word keys stop at punctuation too.
WORD_PATH_ROWS = [("notepad", "akuo"), ("notepad", "ac,"), ("SciTE", "akuo"), ("SciTE", "ac,")]


def start_build(session, label, exe):
    proc = session.wine(label, exe)
    if not wait_until(lambda: session.helper("nuvrel")["count"] != "0", 30, 0.1):
        raise harness.HarnessError("%s did not come up" % exe)
    time.sleep(3)  # start-up over, the balloon shown
    return proc


def stop_build(session, proc):
    proc.terminate()
    proc.wait(timeout=10)
    wait_until(lambda: session.helper("nuvrel")["count"] == "0", 10, 0.1)


def word_path_figures(session, builds, cycles, chord):
    exe = real_programs.scite_exe(os.path.join(session.logs, "build-scite.log"))
    session.wine("scite", exe)
    session.helper("scite", 30000, timeout=40)
    print("the previous-word path, %d cycles per row (from the H key going down)" % cycles)
    print("%-8s %-8s %-5s  %-8s  %-26s  %s" % ("build", "editor", "word", "as meant",
                                              "to the pasted text (ms)", "to the cycle's end (ms)"))
    for build, exe_path in builds:
        proc = start_build(session, "nuvrel " + build, exe_path)
        for editor, word in WORD_PATH_ROWS:
            text = "Bench " + word
            meant = "Bench " + expected_conversion(word)
            paste, end, as_meant = [], [], 0
            for i in range(cycles):
                if editor == "notepad":
                    prepare(session, text, (len(text), len(text)), "bench clip %d" % i)
                    watch = "watch"
                else:
                    session.helper("clipset", "bench clip %d" % i)
                    session.helper("scitesettext", text, len(text), len(text))
                    watch = "scitewatch"
                time.sleep(0.2)
                n = session.helper_send(watch, 5000, 400)
                time.sleep(0.05)
                session.xdotool(*chord)
                reply = session.helper_wait(n, timeout=15)
                t0, tp, tr = (float(reply[k]) for k in ("keydown", "paste", "restore"))
                as_meant += 1 if reply["text"] == meant else 0
                if t0 >= 0 and tp > t0 and tr > t0:
                    paste.append(tp - t0)
                    end.append(tr - t0)
            print("%-8s %-8s %-5s  %2d of %-2d  %-26s  %s" % (build, editor, word, as_meant, cycles,
                                                          fmt(paste), fmt(end)))
        stop_build(session, proc)
    print()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--cycles", type=int, default=10, help="cycles per path")
    parser.add_argument("--idle", type=float, default=30.0, help="idle seconds")
    parser.add_argument("--hold", type=int, default=150,
                        help="how long a hand holds the chord's H, in ms (0: xdotool's own "
                        "chord, let go at once)")
    parser.add_argument("--chord-delay", type=int, default=None,
                        help="with --hold 0: xdotool's delay between the hotkey's key events, "
                        "in ms (xdotool's default is 12)")
    parser.add_argument("--base", help="another build's nuvrel.exe, for the previous-word "
                        "path's figures beside this one's")
    parser.add_argument("--word-path-only", action="store_true",
                        help="with --base: only the previous-word path's figures")
    args = parser.parse_args()
    delay_option = [] if args.chord_delay is None else ["--delay", str(args.chord_delay)]
    if args.hold > 0:
        chord = ["keydown", "shift", "sleep", "0.03", "keydown", "alt", "sleep", "0.03",
                 "keydown", "h", "sleep", "%.3f" % (args.hold / 1000.0), "keyup", "h", "sleep",
                 "0.02", "keyup", "alt", "sleep", "0.02", "keyup", "shift"]
        chord_name = "a hand's chord, H held %d ms" % args.hold
    else:
        chord = ["key", *delay_option, "alt+shift+h"]
        chord_name = "xdotool's chord, let go at once"
    exe = harness.NUVREL_EXE
    if not os.path.exists(exe):
        print("nuvrel.exe is not built: %s" % exe)
        return 1
    with Session("bench") as session:
        session.start_notepad()
        if args.base:
            word_path_figures(session, [("before", args.base), ("after", exe)], args.cycles,
                              chord)
            if args.word_path_only:
                return 0
        proc = session.start_nuvrel()
        if not wait_until(lambda: session.helper("nuvrel")["count"] != "0", 30, 0.1):
            print("nuvrel.exe did not come up")
            return 1
        with open("/proc/%d/cmdline" % proc.pid) as f:
            cmdline = f.read().replace("\0", " ").strip()
        time.sleep(3)  # start-up over, the balloon shown
        print("nuvrel.exe under Wine: Linux process %d (%s)" % (proc.pid, cmdline))
        print()
        print("cycle wall time, %d cycles per path (from the H key going down; %s)"
              % (args.cycles, chord_name))
        print("%-14s %6s  %-26s  %-26s  %s" % ("path", "waits", "to the pasted text (ms)",
                                              "to the cycle's end (ms)", "end / waits"))
        for name, waits, text, selection in PATHS:
            paste, end, failed = [], [], 0
            for i in range(args.cycles):
                prepare(session, text, selection, "bench clip %d" % i)
                time.sleep(0.2)
                n = session.helper_send("watch", 5000, 400)
                time.sleep(0.05)
                session.xdotool(*chord)
                reply = session.helper_wait(n, timeout=15)
                t0, tp, tr = (float(reply[k]) for k in ("keydown", "paste", "restore"))
                good = (reply["text"] == "Bench " + expected_conversion("akuo") and t0 >= 0
                        and tp > t0 and tr > t0)
                if not good:
                    if os.environ.get("E2E_DEBUG"):
                        print(dict(reply))
                    failed += 1
                    continue
                paste.append(tp - t0)
                end.append(tr - t0)

            ratio = ("%.3f" % (statistics.median(end) / waits)) if end else "-"
            print("%-14s %4d ms  %-26s  %-26s  %s%s" % (
                name, waits, fmt(paste), fmt(end), ratio,
                ("   (%d cycles not measured)" % failed) if failed else ""))
        print()
        print("a key typed 50 ms after the chord is let go, %d cycles per path" % args.cycles)
        print("%-14s %-34s  %s" % ("path", "to the key typed (ms)", "to the cycle's end (ms)"))
        for name, waits, text, selection in PATHS:
            typed, end, failed = [], [], 0
            for i in range(args.cycles):
                prepare(session, text, selection, "bench clip %d" % i)
                time.sleep(0.2)
                n = session.helper_send("watch", 5000, 400, "x")
                time.sleep(0.05)
                session.xdotool(*chord, "sleep", "0.05", "key", "x")
                reply = session.helper_wait(n, timeout=15)
                t0, tt, tr = (float(reply[k]) for k in ("keydown", "typed", "restore"))
                if reply["text"] != "Bench " + expected_conversion("akuo") + "x" or t0 < 0 or \
                        tt < t0:
                    if os.environ.get("E2E_DEBUG"):
                        print(dict(reply))
                    failed += 1
                    continue
                typed.append(tt - t0)
                end.append(tr - t0)
            print("%-14s %-34s  %s%s" % (name, fmt(typed), fmt(end),
                                         ("   (%d cycles not measured)" % failed) if failed else ""))
        print()
        # The whole clipboard is kept across a cycle: a 16 MB picture (and the 16 MB of the
        # CF_DIBV5 that Wine offers beside it) is read before the copy and put back after.
        print("with a 16 MB picture on the clipboard (CF_DIB of 16,000,040 bytes), "
              "%d cycles per path" % args.cycles)
        print("%-14s %6s  %-26s  %s" % ("path", "waits", "to the cycle's end (ms)",
                                        "end / waits"))
        for name, waits, text, selection in PATHS:
            end, failed = [], 0
            for i in range(args.cycles):
                session.helper("settext", text)
                session.helper("setsel", selection[0], selection[1])
                session.helper("clipplace", "big")
                session.helper("front")
                time.sleep(0.2)
                n = session.helper_send("watch", 5000, 400)
                time.sleep(0.05)
                session.xdotool("key", *delay_option, "alt+shift+h")
                reply = session.helper_wait(n, timeout=15)
                t0, tr = (float(reply[k]) for k in ("keydown", "restore"))
                if reply["text"] != "Bench " + expected_conversion("akuo") or t0 < 0 or tr < t0:
                    if os.environ.get("E2E_DEBUG"):
                        print(dict(reply))
                    failed += 1
                    continue
                end.append(tr - t0)
            ratio = ("%.3f" % (statistics.median(end) / waits)) if end else "-"
            print("%-14s %4d ms  %-26s  %s%s" % (
                name, waits, fmt(end), ratio,
                ("   (%d cycles not measured)" % failed) if failed else ""))
        print()
        print("an editor that reads the clipboard %d ms after Ctrl+V on a worker thread, %d "
              "cycles per path" % (LATE_READ_MS, args.cycles))
        print("%-14s %s" % ("path", "from its read to the clipboard put back (ms)"))
        for name, waits, text, selection in PATHS:
            after_read, failed = [], 0
            for i in range(args.cycles):
                session.helper("clipset", "bench clip %d" % i)
                session.helper("lateeditor", text, selection[0], selection[1], LATE_READ_MS, 1)
                time.sleep(0.2)
                session.xdotool(*chord)
                converted = "Bench " + expected_conversion("akuo")
                wait_until(lambda: session.helper("lateget")["text"] == converted, 8, 0.05)
                time.sleep(0.5)
                reply = session.helper("lateget")
                restore = float(reply["restoreafter"])
                if reply["text"] != converted or restore < 0:
                    failed += 1
                    continue
                after_read.append(restore)
            print("%-14s %s%s" % (name, fmt(after_read),
                                  ("   (%d cycles not measured)" % failed) if failed else ""))
        session.helper("lateclose")
        print()
        time.sleep(1)
        before = cpu_seconds(proc.pid)
        time.sleep(args.idle)
        after = cpu_seconds(proc.pid)
        tick = 1.0 / os.sysconf("SC_CLK_TCK")
        print("processor time over %.0f s of idling: %.2f s (user + system; one tick is %.2f s)"
              % (args.idle, after - before, tick))
        print("peak memory (VmHWM) of the Wine process: %d KiB (VmRSS now %d KiB)" % (
            status_kib(proc.pid, "VmHWM"), status_kib(proc.pid, "VmRSS")))
        print("nuvrel.exe size: %d bytes (%.1f KiB)" % (os.path.getsize(exe),
                                                        os.path.getsize(exe) / 1024))
    return 0


if __name__ == "__main__":
    sys.exit(main())
