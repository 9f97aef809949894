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
- The limit, with no Nuvrel running: the time from the bench's own Ctrl+C (sent by the
  helper) to the converted text in notepad, the copy read as soon as the clipboard's
  sequence number moves, the converted text placed and Ctrl+V sent at once. Beside it the
  selection path's time to the pasted text and the ratio of the two (goal: 2 or less).
- The processor time nuvrel.exe uses over 30 s of idling, read from /proc/<pid>/stat of
  the Wine process that runs it; its peak memory (VmHWM); the size of the exe.
- With --base EXE: that build beside this one in the same run, in notepad, with a quick
  chord (xdotool's, let go at once) and a hand's: for a selection, the plain previous word
  `akuo` and the previous word `t,v` (a `,` inside), the time from the H key going down to
  the converted text and to the clipboard put back, and the time each step of the cycle
  took, from the keys the program sent and the clipboard's changes as a watcher of raw
  input and of WM_CLIPBOARDUPDATE saw them. --steps-only prints only that. Then the
  previous-word path for `akuo` and for `ac,` (the `,` gives ת, at which Scintilla's word
  keys stop), in notepad and in SciTE (scripts/build-scite.sh), with how many cycles gave
  the word the user meant. --word-path-only prints only that.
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


def limit_figures(session, cycles):
    """The limit in notepad, with no Nuvrel running: printed, and its median returned
    (None when no cycle was measured)."""
    name, _, text, selection = PATHS[0]
    copy = text[selection[0]:selection[1]]
    converted = expected_conversion(copy)
    to_copy, to_text, failed = [], [], 0
    for i in range(cycles):
        prepare(session, text, selection, "bench clip %d" % i)
        time.sleep(0.2)
        reply = session.helper("limit", copy, converted, 3000)
        copied, shown = float(reply["copied"]), float(reply["text"])
        if reply["copyok"] != "1" or copied < 0 or shown < 0:
            if os.environ.get("E2E_DEBUG"):
                print(dict(reply))
            failed += 1
            continue
        to_copy.append(copied)
        to_text.append(shown)
    print("the limit, %d cycles, in notepad with no Nuvrel: from the bench's own Ctrl+C to the "
          "copy read %s ms, to the converted text %s ms%s" % (
              cycles, fmt(to_copy), fmt(to_text),
              ("   (%d cycles not measured)" % failed) if failed else ""))
    print()
    return statistics.median(to_text) if to_text else None


def beside_limit(label, text_ms, limit_ms):
    """One line: the selection's text beside the limit, and their ratio."""
    print("  %s: the selection's text %s ms beside the limit %s ms: %s (goal: 2 or less)" % (
        label, "-" if text_ms is None else "%.0f" % text_ms,
        "-" if limit_ms is None else "%.0f" % limit_ms,
        "%.1f x" % (text_ms / limit_ms) if text_ms and limit_ms else "-"))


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


# The paths timed beside another build: name, text, selection.
STEP_PATHS = [
    ("selection", "Bench akuo", (6, 10)),
    ("word akuo", "Bench akuo", (10, 10)),
    ("word t,v", "Bench t,v", (9, 9)),
]
KEY_C, KEY_V, KEY_LEFT, KEY_RIGHT, MASK_KEY = 0x43, 0x56, 0x25, 0x27, 0xE8


def cycle_steps(reply):
    """The moments of one cycle, in ms from the H key going down, from the watch's keys
    (VK, d or u, time) and clipboard changes: None where a step did not happen."""
    t0 = float(reply["keydown"])
    keys = []
    for entry in reply.get("keys", "").split(","):
        if entry:
            for mark in ("d", "u"):
                if mark in entry:
                    vk, at = entry.split(mark, 1)
                    keys.append((int(vk, 16), mark == "d", float(at) - t0))
                    break
    updates = [float(u) - t0 for u in reply.get("updates", "").split(",") if u]
    downs = lambda vk: [at for k, down, at in keys if k == vk and down and at >= 0]
    key_ups = downs(MASK_KEY)
    copies = downs(KEY_C)
    pastes = downs(KEY_V)
    steps = sorted(downs(KEY_LEFT) + downs(KEY_RIGHT))
    paste = float(reply["paste"]) - t0
    restore = float(reply["restore"]) - t0
    at = {"text": paste, "back": restore, "copies": len(copies)}
    at["key-ups"] = key_ups[0] if key_ups else None
    at["ctrl+c"] = copies[0] if copies else None
    at["ctrl+v"] = pastes[0] if pastes else None
    at["step"] = next((t for t in steps if copies and t > copies[0]), None)
    # The copy taken: the last Ctrl+C before Ctrl+V, and the first change after it.
    last_copy = [t for t in copies if not pastes or t < pastes[0]]
    at["last ctrl+c"] = last_copy[-1] if last_copy else None
    at["copied"] = next((u for u in updates if last_copy and u > last_copy[-1]), None)
    return at


def step_figures(session, builds, cycles, chords, limit_ms):
    """This build beside another, each step's median over `cycles` cycles."""
    columns = [
        ("to text", lambda a: a["text"]),
        ("to back", lambda a: a["back"]),
        ("H>key-ups", lambda a: a["key-ups"]),
        ("ups>C", lambda a: a["ctrl+c"] - a["key-ups"]),
        ("C>step", lambda a: a["step"] - a["ctrl+c"] if a["step"] is not None else None),
        ("C>copied", lambda a: a["copied"] - a["last ctrl+c"]),
        ("copied>V", lambda a: a["ctrl+v"] - a["copied"]),
        ("V>text", lambda a: a["text"] - a["ctrl+v"]),
        ("text>back", lambda a: a["back"] - a["text"]),
        ("copies", lambda a: a["copies"]),
    ]
    print("each step's median over %d cycles, in ms from the H key going down, in notepad "
          "(H>key-ups: to the program's key-ups; ups>C: to its first Ctrl+C; C>step: to the "
          "word's step, the first copy's wait run out; C>copied: from the Ctrl+C taken to the "
          "clipboard's change; copied>V: to Ctrl+V; V>text: to the converted text; text>back: "
          "to the clipboard put back)" % cycles)
    print("%-7s %-6s %-10s %s" % ("build", "chord", "path", " ".join("%9s" % c for c, _ in
                                                                  columns)))
    medians = {}
    for build, exe_path in builds:
        proc = start_build(session, "nuvrel " + build, exe_path)
        for chord_name, chord in chords:
            for name, text, selection in STEP_PATHS:
                expected = "Bench " + expected_conversion(text.split(" ", 1)[1])
                rows, failed = [], 0
                for i in range(cycles):
                    prepare(session, text, selection, "bench clip %d" % i)
                    time.sleep(0.2)
                    n = session.helper_send("watch", 5000, 400)
                    time.sleep(0.05)
                    session.xdotool(*chord)
                    reply = session.helper_wait(n, timeout=15)
                    try:
                        at = cycle_steps(reply)
                        good = reply["text"] == expected and at["ctrl+v"] is not None and \
                            at["copied"] is not None and at["key-ups"] is not None
                    except (KeyError, ValueError, IndexError):
                        good = False
                    if not good:
                        if os.environ.get("E2E_DEBUG"):
                            print(dict(reply))
                        failed += 1
                        continue
                    rows.append(at)
                values = []
                for column, get in columns:
                    got = [get(a) for a in rows]
                    got = [g for g in got if g is not None]
                    values.append(statistics.median(got) if got else None)
                medians[(build, chord_name, name)] = values
                print("%-7s %-6s %-10s %s%s" % (
                    build, chord_name, name,
                    " ".join("%9s" % ("-" if v is None else "%.0f" % v) for v in values),
                    ("   (%d cycles not measured)" % failed) if failed else ""))
        stop_build(session, proc)
    before, after = builds[0][0], builds[1][0]
    print()
    print("%s beside %s, to the converted text (goals: selection 0.5 or less, plain word 0.7 "
          "or less), and a hand's chord beside a quick one (goal: 1.2 or less)" % (after, before))
    for chord_name, _ in chords:
        for name, _, _ in STEP_PATHS:
            b = medians.get((before, chord_name, name), [None])[0]
            a = medians.get((after, chord_name, name), [None])[0]
            print("  %-6s %-10s %s" % (chord_name, name, "%.2f" % (a / b) if a and b else "-"))
    for build, _ in builds:
        for chord_name, _ in chords:
            beside_limit("%s, %s chord" % (build, chord_name),
                         medians.get((build, chord_name, "selection"), [None])[0], limit_ms)
    if len(chords) > 1:
        for name, _, _ in STEP_PATHS:
            quick = medians.get((after, chords[0][0], name), [None])[0]
            hand = medians.get((after, chords[1][0], name), [None])[0]
            print("  %s, %s beside %s chord: %s" % (
                name, chords[1][0], chords[0][0],
                "%.2f" % (hand / quick) if hand and quick else "-"))
    print()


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
    parser.add_argument("--steps-only", action="store_true",
                        help="with --base: only the figures beside it, step by step")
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
        limit_ms = None if args.word_path_only else limit_figures(session, args.cycles)
        if args.base:
            builds = [("before", args.base), ("after", exe)]
            if not args.word_path_only:
                quick = ["key"] + delay_option + ["alt+shift+h"]
                step_figures(session, builds, args.cycles,
                             [("quick", quick), ("hand", chord)] if args.hold > 0 else
                             [("quick", quick)], limit_ms)
                if args.steps_only:
                    return 0
            word_path_figures(session, builds, args.cycles, chord)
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
        selection_text = None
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
            if name == PATHS[0][0]:
                selection_text = statistics.median(paste) if paste else None
        beside_limit("this build", selection_text, limit_ms)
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
