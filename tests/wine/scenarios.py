"""End-to-end scenarios: nuvrel.exe under Wine, driven as a user would drive it.

Each group below runs in a Session of its own (private X server, private Wine prefix);
scenarios inside one group share it where that is safe, each one setting up the
editor's text and the clipboard itself. Keys go through the X display (xdotool), the
mouse too; the helper agent only looks and sets the stage.
"""

import os
import re
import random
import time

from harness import BUILD, SCREEN_H, SCREEN_W, TASKBAR_TOP, wait_until
import real_programs

HOTKEY = "alt+shift+h"

# What the program tells the user.
TOOLTIP = "Nuvrel (Alt+Shift+H)"
BALLOON_TEXT = "Alt+Shift+H ממיר טקסט בכל תוכנה"
RUNNING_CAPTION = "כבר פעיל"
RUNNING_TEXT = ("Nuvrel כבר רץ ברקע (חפשו אייקון בשעון המערכת).\n"
                "Alt+Shift+H כבר פעיל — אין צורך לפתוח עותק נוסף.")
WARNING_CAPTION = "שגיאה ברישום קיצור"
WARNING_TEXT = ("Nuvrel: לא הצלחתי לרשום את הקיצור Alt+Shift+H.\n"
                "כנראה תוכנה אחרת (או מדיניות ארגונית) כבר תופסת את הצירוף הזה.")

# How long a cycle may take at most before a scenario gives up on it (its own waits
# add up to half a second; Wine on a busy machine is slower). Not a speed check.
CYCLE_LIMIT = 8.0
# Quiet time after a press that must change nothing, long enough for a whole cycle.
SETTLE = 2.0
# A hold of the clipboard by another program that outlasts the whole cycle: held
# throughout, the cycle waits up to a second for its backup and a second before each of
# its two Ctrl+C, 3.3 s in all, and copies nothing.
LONG_HOLD = 5.0

# The keys of the two layouts, an independent statement of what each key gives.
LATIN_KEYS = "qwertyuiopasdfghjkl;'zxcvbnm,./"
HEBREW_KEYS = "/'קראטוןםפשדגכעיחלךף,זסבהנמצתץ."


# What ends a word: Unicode's White_Space, the zero-width space and the direction marks.
WORD_SPACES = set("\t\n\v\f\r \x85\xa0\u1680\u2028\u2029\u202f\u205f\u3000\u200b\u200e\u200f"
                  + "".join(chr(c) for c in range(0x2000, 0x200B)))


def typed_on_hebrew_layout(text, i):
    """Whether ' / , . at i is what a letter key gave on the Hebrew layout: its word holds
    a Hebrew letter and no a-z, and it is no , or . between two digits."""
    start, end = i, i
    while start > 0 and text[start - 1] not in WORD_SPACES:
        start -= 1
    while end < len(text) and text[end] not in WORD_SPACES:
        end += 1
    word = text[start:end]
    if not any("\u05d0" <= c <= "\u05ea" for c in word) or any("a" <= c <= "z" for c in word):
        return False
    return not (text[i] in ",." and 0 < i < len(text) - 1 and text[i - 1].isdigit()
                and text[i + 1].isdigit() and text[i - 1] < "\x80" and text[i + 1] < "\x80")


def expected_conversion(text):
    hebrew = any("\u05d0" <= c <= "\u05ea" for c in text)
    out = []
    for i, c in enumerate(text):
        if hebrew:
            if "\u05d0" <= c <= "\u05ea" or (c in "'/,." and typed_on_hebrew_layout(text, i)):
                c = LATIN_KEYS[HEBREW_KEYS.index(c)]
        else:
            low = c.lower() if "A" <= c <= "Z" else c
            if low in LATIN_KEYS:
                c = HEBREW_KEYS[LATIN_KEYS.index(low)]
        out.append(c)
    return "".join(out)


class Failure(Exception):
    pass


class Checks:
    """Collects the failed expectations of one group."""

    def __init__(self, log):
        self.failures = []
        self.count = 0
        self.log = log

    def that(self, condition, what):
        self.count += 1
        if condition:
            self.log("  ok   %s" % what)
        else:
            self.failures.append(what)
            self.log("  FAIL %s" % what)
        return bool(condition)

    def equal(self, actual, expected, what):
        ok = actual == expected
        return self.that(ok, what if ok else "%s: got %r, expected %r" % (what, actual, expected))


# ---------------------------------------------------------------- shared steps

def prepare(session, text, selection, clipboard):
    """Editor text and selection, clipboard text (None: empty clipboard)."""
    session.helper("settext", text)
    session.helper("setsel", selection[0], selection[1])
    if clipboard is None:
        session.helper("clipempty")
    else:
        session.helper("clipset", clipboard)
    session.helper("front")
    return int(session.helper("clipget")["seq"])


def clipboard(session):
    reply = session.helper("clipget")
    return (reply["text"] if reply["state"] == "text" else None), int(reply["seq"]), \
        reply["formats"]


def editor_text(session):
    return session.helper("gettext")["text"]


def clipboard_seq(session):
    return int(session.helper("clipseq")["seq"])


def wait_for_cycle(session, expected_text, quiet=0.3):
    """Waits until the editor shows expected_text and the clipboard has stopped changing.

    Only the editor and the clipboard's sequence number are watched while a cycle may
    run: opening the clipboard then could make one of the cycle's own clipboard steps
    fail. Returns the clipboard (text, sequence number, formats) read once at the end,
    or None when the text did not appear in time.
    """
    if not wait_until(lambda: editor_text(session) == expected_text, CYCLE_LIMIT, 0.02):
        return None
    wait_for_quiet_clipboard(session, quiet, 0.02)
    return clipboard(session)


def wait_for_quiet_clipboard(session, quiet, interval):
    """Waits until the clipboard's sequence number has not changed for `quiet` seconds
    (the cycle's restore is behind it), reading nothing but that number."""
    last = [clipboard_seq(session), time.monotonic()]

    def quiet_for_a_while():
        seq = clipboard_seq(session)
        if seq != last[0]:
            last[:] = [seq, time.monotonic()]
        return time.monotonic() - last[1] >= quiet
    wait_until(quiet_for_a_while, CYCLE_LIMIT, interval)


def wait_running(session, proc, timeout=30):
    """Waits for the message window of a started copy; returns the window's pid."""
    def found():
        if proc.poll() is not None:
            raise Failure("nuvrel.exe ended early with exit code %s" % proc.returncode)
        rows = session.helper("nuvrel").list("window")
        return rows[0][1] if rows else None
    pid = wait_until(found, timeout, 0.1)
    if not pid:
        raise Failure("nuvrel.exe's message window did not appear")
    return int(pid)


def wait_box(session, caption, count=1, timeout=30):
    def found():
        boxes = [b for b in session.boxes() if b["caption"] == caption]
        return boxes if len(boxes) >= count else None
    return wait_until(found, timeout, 0.1) or []


def nuvrel_tools(session):
    """The tray's tooltip tools that carry the program's tooltip and are on screen."""
    tools = []
    for window in session.tips():
        for tool in window["tools"]:
            r = tool["rect"]
            if tool["text"] == TOOLTIP and r[2] > r[0] and r[3] > r[1]:
                tools.append(tool)
    return tools


def visible_balloons(session):
    return [w for w in session.tips() if w["balloon"] and w["visible"]]


def tray_diff(now, before):
    """Where the taskbar's right part changed between two screenshots."""
    return now.diff_box(before, SCREEN_W - 200, TASKBAR_TOP, SCREEN_W, SCREEN_H)


# The lower right corner of the screen: the tray, its balloon and its menu.
TRAY_CORNER = "400x160+%d+%d" % (SCREEN_W - 400, SCREEN_H - 160)


def picture(session, pictures, name, crop=None):
    if pictures:
        session.screenshot(os.path.join(pictures, name), crop)


def wait_exit(proc, timeout=15):
    try:
        return proc.wait(timeout=timeout)
    except Exception:
        return None


# ---------------------------------------------------------------- groups

def group_conversion(session, check, pictures):
    session.start_notepad()
    proc = session.start_nuvrel()
    wait_running(session, proc)
    wait_until(lambda: nuvrel_tools(session), 15, 0.2)

    check.log("- selection, Latin keys typed for Hebrew: only the selection changes")
    prepare(session, "Test: akuo, ok", (6, 10), "clip one")
    picture(session, pictures, "notepad-before.png")
    session.key(HOTKEY)
    wait_for_cycle(session, "Test: שלום, ok")
    picture(session, pictures, "notepad-after.png")
    check.equal(editor_text(session), "Test: שלום, ok", "notepad shows the converted selection")
    text, _, formats = clipboard(session)
    check.equal(text, "clip one", "the clipboard holds its earlier text again")

    check.log("- selection, Hebrew letters typed for Latin, with capitals and punctuation around")
    source = "יקךךם"
    prepare(session, "Say " + source + "!", (4, 9), "clip two")
    session.key(HOTKEY)
    wait_for_cycle(session, "Say hello!")
    check.equal(editor_text(session), "Say hello!", "the Hebrew selection became Latin")
    check.equal(clipboard(session)[0], "clip two", "the clipboard holds its earlier text again")

    check.log("- nothing selected, caret right after a word: the word before the caret")
    prepare(session, "Hello akuo", (10, 10), "clip three")
    session.key(HOTKEY)
    wait_for_cycle(session, "Hello " + expected_conversion("akuo"))
    check.equal(editor_text(session), "Hello שלום", "only the word before the caret changed")
    check.equal(clipboard(session)[0], "clip three", "the clipboard holds its earlier text again")

    check.log("- nothing selected, a word that starts with `,` (ת): the whole word, not the "
              "word before it, which Wine's Edit control selects with it")
    prepare(session, "this is ,usv", (12, 12), "clip seven")
    session.key(HOTKEY)
    wait_for_cycle(session, "this is " + expected_conversion(",usv"))
    check.equal(editor_text(session), "this is תודה", "only the word before the caret changed")
    check.equal(clipboard(session)[0], "clip seven", "the clipboard holds its earlier text again")

    check.log("- English typed on the Hebrew layout: ' and , where the keys w and ' were "
              "typed come back as those keys")
    for text, selection, expected in [("this is 'ישא", (12, 12), "this is what"),
                                      ("גםמ,א", (5, 5), "don't"),
                                      ("Hi, יקךךם", (0, 9), "Hi, hello")]:
        what = "selected" if selection[0] != selection[1] else "the word before the caret in"
        prepare(session, text, selection, "clip eight")
        session.key(HOTKEY)
        wait_for_cycle(session, expected)
        check.equal(editor_text(session), expected, "%s %r" % (what, text))
        check.equal(clipboard(session)[0], "clip eight", "the clipboard holds its earlier text again")

    check.log("- empty field: nothing to copy, nothing pasted, clipboard untouched")
    seq = prepare(session, "", (0, 0), "clip four")
    session.key(HOTKEY)
    time.sleep(SETTLE)
    check.equal(editor_text(session), "", "the empty field stays empty")
    text, after, _ = clipboard(session)
    check.equal(text, "clip four", "the clipboard keeps its text")
    check.equal(after, seq, "the clipboard was not written at all (sequence number)")

    check.log("- empty clipboard before a cycle that copied: empty again afterwards")
    prepare(session, "ngbi", (0, 4), None)
    session.key(HOTKEY)
    wait_for_cycle(session, expected_conversion("ngbi"))
    check.equal(editor_text(session), "מענן", "the selection was converted")
    text, _, formats = clipboard(session)
    check.equal((text, formats), (None, ""), "the clipboard is empty again, no format left")

    check.log("- the clipboard held open by another program during a whole cycle")
    prepare(session, "Hello akuo", (10, 10), "clip five")
    session.helper("cliphold")
    try:
        session.key(HOTKEY)
        time.sleep(LONG_HOLD)
        check.equal(editor_text(session), "Hello akuo", "nothing is pasted while it is held")
    finally:
        session.helper("clipfree")
    check.that(clipboard(session)[0] != "Hello שלום" and clipboard(session)[0] != "שלום",
               "no converted text is left on the clipboard")
    check.that(proc.poll() is None, "nuvrel.exe neither hangs nor ends")
    prepare(session, "Hello akuo", (10, 10), "clip six")
    session.key(HOTKEY)
    wait_for_cycle(session, "Hello שלום")
    check.equal(editor_text(session), "Hello שלום", "once the clipboard is free it converts again")
    check.equal(clipboard(session)[0], "clip six", "and puts the clipboard's text back")


def group_shift_first(session, check, pictures):
    """The hotkey pressed Shift first: the application saw Alt go down and, H being the
    hotkey's, no key of its own before Alt came up again; such a lone Alt tap would put
    notepad into its menu bar, where the copy keys and everything typed next go."""
    session.start_notepad()
    proc = session.start_nuvrel()
    wait_running(session, proc)
    wait_until(lambda: nuvrel_tools(session), 15, 0.2)

    for round_no, (text, selection, converted) in enumerate([
            ("Shift first: akuo", (13, 17), "Shift first: שלום"),
            ("and again: ,kt", (11, 14), "and again: תלא"),
    ]):
        check.log("- Shift, Alt, H pressed in that order (%s), then typing goes on" %
                  ("a selection" if round_no == 0 else "a second time"))
        sentinel = "clip shift %d" % round_no
        prepare(session, text, selection, sentinel)
        session.key("shift+alt+h")
        wait_for_cycle(session, converted)
        check.equal(editor_text(session), converted, "the selection was converted")
        check.equal(clipboard(session)[0], sentinel, "the clipboard holds its earlier text again")
        session.xdotool("type", "--delay", "40", "ok")
        typed = converted + "ok"
        wait_until(lambda: editor_text(session) == typed, 5, 0.05)
        check.equal(editor_text(session), typed,
                    "keys typed afterwards go into the text, not into the menu bar")
        check.equal(session.helper("menus").list("menu"), [], "no menu is open")
        session.key("Escape", "Escape")  # leaves a menu bar, should a check above fail
    check.that(proc.poll() is None, "nuvrel.exe goes on running")


# A long selection: notepad holds the clipboard open for the whole of its paste (about
# 165 ms for 10,000 code units), past the moment the cycle puts the user's text back.
LONG_UNITS = 10000


def long_latin_text(units, seed=20261219):
    rng = random.Random(seed)
    letters = "abcdefghijklmnopqrstuvwxyz;',./"
    words = []
    length = -1
    while length < units:
        word = "".join(rng.choice(letters) for _ in range(rng.randint(1, 9)))
        words.append(word)
        length += len(word) + 1
    return " ".join(words)[:units]


def describe_text(text, expected):
    """A short account of how a long text differs from the expected one."""
    if text is None:
        return "no text"
    if text == expected:
        return "the expected %d code units" % len(text)
    first = next((i for i, (a, b) in enumerate(zip(text, expected)) if a != b),
                 min(len(text), len(expected)))
    return "%d code units, differing from the expected %d at index %d (%r)" % (
        len(text), len(expected), first, text[first:first + 20])


def group_busy_clipboard(session, check, pictures):
    session.start_notepad()
    proc = session.start_nuvrel()
    wait_running(session, proc)
    wait_until(lambda: nuvrel_tools(session), 15, 0.2)

    check.log("- a selection of %d code units: notepad still pastes when the text is put back"
              % LONG_UNITS)
    source = long_latin_text(LONG_UNITS)
    converted = expected_conversion(source)
    sentinel = "clip before the long paste"
    prepare(session, source, (0, LONG_UNITS), sentinel)
    session.key(HOTKEY)
    after = wait_for_cycle(session, converted, quiet=0.5)
    text = editor_text(session)
    check.that(text == converted,
               "notepad shows the converted %d code units: %s" % (
                   LONG_UNITS, describe_text(text, converted)))
    held = after[0] if after else clipboard(session)[0]
    check.that(held == sentinel, "the clipboard holds its earlier text again: %s" % (
        "yes" if held == sentinel else
        "it holds the converted text" if held == converted else
        "it holds the selection" if held == source else
        "it is empty" if held is None else "it holds " + describe_text(held, sentinel)))

    check.log("- another program holds the clipboard from just before the hotkey to 150 ms "
              "after it")
    sentinel = "clip held"
    prepare(session, "Held: akuo", (6, 10), sentinel)
    session.helper("cliphold", 150)  # let go 150 ms after the H key goes down
    session.key(HOTKEY)
    wait_for_cycle(session, "Held: שלום")
    hold = session.helper("clipheld")
    key_down, freed = float(hold["keydown"]), float(hold["freed"])
    check.that(key_down >= 0 and freed >= key_down + 150,
               "the other program held the clipboard across the press (taken at 0 ms, "
               "H down at %.0f ms, let go at %.0f ms)" % (key_down, freed))
    check.equal(editor_text(session), "Held: שלום", "the selection was converted all the same")
    check.equal(clipboard(session)[0], sentinel, "the clipboard holds its earlier text again")
    check.that(proc.poll() is None, "nuvrel.exe goes on running")


def random_words(count, seed=20261218):
    rng = random.Random(seed)
    latin_letters = "abcdefghijklmnopqrstuvwxyz"
    hebrew_letters = "".join(chr(c) for c in range(0x05D0, 0x05EB))
    words = []
    for i in range(count):
        length = rng.randint(2, 9)
        if i % 3 == 2:
            word = "".join(rng.choice(hebrew_letters) for _ in range(length))
        else:
            word = "".join(rng.choice(latin_letters) for _ in range(length))
            if i % 5 == 0:
                word = word.capitalize()
        words.append(word)
    return words


def group_hundred(session, check, pictures, presses=100):
    session.start_notepad()
    proc = session.start_nuvrel()
    wait_running(session, proc)
    words = random_words(presses)
    wrong = []
    cycle_deltas = []
    own_deltas = []
    last_seq = int(session.helper("clipget")["seq"])
    started = time.monotonic()
    for i, word in enumerate(words):
        previous_word = i % 2 == 1
        lead = "w%d " % i
        text = lead + word
        if previous_word:
            selection = (len(text), len(text))
        else:
            selection = (len(lead), len(text))
        sentinel = "clip %d" % i
        seq = prepare(session, text, selection, sentinel)
        own_deltas.append(seq - last_seq)
        expected = lead + expected_conversion(word)
        session.key(HOTKEY)
        after = wait_for_cycle(session, expected)
        if after is None or after[0] != sentinel:
            wrong.append((i, word, editor_text(session), after and after[0]))
        last_seq = after[1] if after else clipboard_seq(session)
        cycle_deltas.append(last_seq - seq)
    elapsed = time.monotonic() - started
    check.log("  %d presses in %.1f s" % (presses, elapsed))
    time.sleep(SETTLE)
    check.equal(wrong, [], "every word converted (none lost)")
    final_text = lead + expected_conversion(words[-1])
    check.equal(editor_text(session), final_text, "the last word stays converted once")
    check.equal(int(session.helper("clipget")["seq"]), last_seq,
                "no cycle ran after the last press")
    usual = max(set(cycle_deltas), key=cycle_deltas.count)
    check.equal([(i, d) for i, d in enumerate(cycle_deltas) if d != usual], [],
                "every press changed the clipboard as often as the others (%d times): "
                "no cycle doubled or cut short" % usual)
    usual = max(set(own_deltas[1:]), key=own_deltas[1:].count)
    check.equal([(i, d) for i, d in enumerate(own_deltas) if i > 0 and d != usual], [],
                "between the cycles only the harness changed the clipboard")


def group_second_start(session, check, pictures):
    session.start_notepad()
    first = session.start_nuvrel("nuvrel-first")
    first_pid = wait_running(session, first)
    wait_until(lambda: nuvrel_tools(session), 15, 0.2)
    second = session.start_nuvrel("nuvrel-second")
    boxes = wait_box(session, RUNNING_CAPTION)
    check.equal(len(boxes), 1, "the second start shows one already-running box")
    if not boxes:
        raise Failure("no already-running box")
    box = boxes[0]
    check.equal(box["text"], RUNNING_TEXT, "the box's text")
    check.that(box["pid"] != first_pid, "the box belongs to the second copy, not the first")
    check.that(second.poll() is None, "the second copy waits while its box is open")
    windows = session.helper("nuvrel")
    check.equal(windows["count"], "1", "still exactly one message window")
    check.equal(len(nuvrel_tools(session)), 1, "still exactly one tray icon")
    picture(session, pictures, "already-running.png")
    session.helper("boxclose", box["hwnd"])
    check.equal(wait_exit(second), 0, "the second copy ends with exit code 0 once the box is closed")
    check.that(first.poll() is None, "the first copy goes on running")
    prepare(session, "dk,o", (0, 4), "clip after")
    session.key(HOTKEY)
    wait_for_cycle(session, expected_conversion("dk,o"))
    check.equal(editor_text(session), "גלתם", "the first copy still converts")


def group_hotkey_taken(session, check, pictures):
    session.start_notepad()
    session.helper("hotkeytake")
    before = session.grab()
    proc = session.start_nuvrel()
    boxes = wait_box(session, WARNING_CAPTION)
    check.equal(len(boxes), 1, "the hotkey warning box is shown")
    if not boxes:
        raise Failure("no warning box")
    check.equal(boxes[0]["text"], WARNING_TEXT, "the warning's text")
    time.sleep(SETTLE)  # long enough for an icon or a balloon to show if one were coming
    check.equal(nuvrel_tools(session), [], "no tray icon while the warning is open")
    check.equal(visible_balloons(session), [], "no balloon while the warning is open")
    check.equal(tray_diff(session.grab(), before), None, "the taskbar's tray area is unchanged")
    picture(session, pictures, "hotkey-warning.png")
    session.helper("boxclose", boxes[0]["hwnd"])
    check.that(wait_until(lambda: nuvrel_tools(session), 15, 0.2), "then the tray icon appears")
    balloons = wait_until(lambda: visible_balloons(session), 15, 0.2) or []
    check.equal([b["texts"] for b in balloons], [[BALLOON_TEXT]],
                "then its balloon, still naming Alt+Shift+H")
    check.that(tray_diff(session.grab(), before) is not None, "the icon is drawn in the tray")
    seq = prepare(session, "akuo", (0, 4), "clip kept")
    session.key(HOTKEY)
    wait_until(lambda: int(session.helper("hotkeycount")["count"]) >= 1, 15, 0.05,
               "the hotkey's message at its holder")
    time.sleep(SETTLE)  # nothing converted: long enough for a cycle to show if one were coming
    check.equal(int(session.helper("hotkeycount")["count"]), 1,
                "Alt+Shift+H reaches the program that holds it")
    check.equal(editor_text(session), "akuo", "nuvrel.exe converts nothing without its hotkey")
    check.equal(clipboard(session)[:2], ("clip kept", seq), "and leaves the clipboard alone")
    check.that(proc.poll() is None, "nuvrel.exe keeps running without its hotkey")


def group_tray_exit(session, check, pictures):
    session.start_notepad()
    before = session.grab()
    proc = session.start_nuvrel()
    pid = wait_running(session, proc)
    balloons = wait_until(lambda: visible_balloons(session), 15, 0.1) or []
    check.equal([b["texts"] for b in balloons], [[BALLOON_TEXT]], "the start-up balloon")
    picture(session, pictures, "tray-balloon.png", TRAY_CORNER)
    tools = nuvrel_tools(session)
    check.equal(len(tools), 1, "one tray icon with the tooltip " + TOOLTIP)
    icon = tray_diff(session.grab(), before)
    check.that(icon is not None, "the icon is drawn at the taskbar's right end")
    if icon is None:
        raise Failure("no icon on screen")
    x, y = (icon[0] + icon[2]) // 2, (icon[1] + icon[3]) // 2
    # The balloon covers the place where the menu opens; it goes by itself.
    wait_until(lambda: not visible_balloons(session), 30, 0.2)

    session.xdotool("mousemove", str(x), str(y), "click", "1")
    time.sleep(1.0)
    check.equal(session.helper("menus").list("menu"), [], "a left click opens no menu")

    session.xdotool("mousemove", str(x), str(y), "click", "3")
    menus = wait_until(lambda: session.helper("menus").list("menu"), 10, 0.1) or []
    check.equal(len(menus), 1, "a right click opens the menu")
    if not menus:
        raise Failure("no menu")
    check.equal(int(menus[0][1]), pid, "the menu is nuvrel.exe's")
    picture(session, pictures, "tray-menu.png", TRAY_CORNER)
    left, top, right, bottom = [int(v) for v in menus[0][2].split(",")]
    session.xdotool("mousemove", str((left + right) // 2), str((top + bottom) // 2), "click", "1")
    code = wait_exit(proc)
    free = session.helper("hotkeytry")
    check.equal(code, 0, "choosing the menu's item ends the program with exit code 0")
    check.equal(free["free"], "1", "Alt+Shift+H is free at once")
    check.equal(nuvrel_tools(session), [], "the tray icon is gone")
    session.xdotool("mousemove", "300", "300")
    check.that(wait_until(lambda: tray_diff(session.grab(), before) is None, 5, 0.2),
               "the tray area looks as before the start")


def group_many_at_once(session, check, pictures, copies=4):
    session.start_notepad()
    procs = [session.start_nuvrel("nuvrel-%d" % i) for i in range(copies)]
    boxes = wait_box(session, RUNNING_CAPTION, copies - 1)
    time.sleep(SETTLE)
    boxes = [b for b in session.boxes() if b["caption"] == RUNNING_CAPTION]
    windows = session.helper("nuvrel")
    check.equal(windows["count"], "1", "exactly one copy has a message window")
    check.equal(len(boxes), copies - 1, "every other copy shows the already-running box")
    check.equal(len(nuvrel_tools(session)), 1, "exactly one tray icon")
    check.equal(session.helper("hotkeytry")["free"], "0", "the running copy holds Alt+Shift+H")
    for box in boxes:
        session.helper("boxclose", box["hwnd"])
    wait_until(lambda: sum(p.poll() is not None for p in procs) >= copies - 1, 20, 0.1)
    running = [p for p in procs if p.poll() is None]
    check.equal(len(running), 1, "after the boxes are closed one copy is left running")
    check.equal([p.returncode for p in procs if p.poll() is not None], [0] * (copies - 1),
                "the refused copies end with exit code 0")
    prepare(session, "akuo", (0, 4), "clip many")
    session.key(HOTKEY)
    wait_for_cycle(session, "שלום")
    check.equal(editor_text(session), "שלום", "the running copy converts")


# The marks Nuvrel puts beside each text it places, so that clipboard histories, the
# cloud clipboard and clipboard viewers leave the text out.
MARKS = ",".join(name + "=0" for name in (
    "ExcludeClipboardContentFromMonitorProcessing", "CanIncludeInClipboardHistory",
    "CanUploadToCloudClipboard", "Clipboard Viewer Ignore"))
VIEWER_HOLD = 80
NEIGHBOUR_CYCLES = 20
HUGE_UNITS = 50000


def viewer_log(session):
    return [dict(seq=int(r[0]), text=r[1], marks=r[2]) for r in
            session.helper("viewerlog").list("entry")]


def group_neighbours(session, check, pictures):
    """A clipboard viewer (as clipboard histories are) reads every change and holds the
    clipboard meanwhile: no conversion may fail for it, what it reads of Nuvrel's own
    writes carries the marks that keep them out of histories and the cloud, and the
    converted text is not rendered for it."""
    session.start_notepad()
    proc = session.start_nuvrel()
    wait_running(session, proc)
    wait_until(lambda: nuvrel_tools(session), 15, 0.2)
    session.helper("viewerstart", VIEWER_HOLD)

    check.log("- a viewer holds the clipboard %d ms after every change; %d cycles, both paths "
              "and both directions" % (VIEWER_HOLD, NEIGHBOUR_CYCLES))
    words = ["akuo", "ntcu", ",kt", "hkuo", "ישא", "יקךךם", "איקרק", "ןמגקר"]
    converted_ok = restored_ok = marked_ok = unmarked_ok = 0
    for cycle in range(NEIGHBOUR_CYCLES):
        word = words[cycle % len(words)]
        caret_only = cycle % 2 == 1
        text = "cycle %d: %s" % (cycle, word)
        start = len(text) - len(word)
        expected = text[:start] + expected_conversion(word)
        sentinel = "clip neighbours %d" % cycle
        prepare(session, text, (len(text), len(text)) if caret_only else (start, len(text)),
                sentinel)
        wait_until(lambda: viewer_log(session) and viewer_log(session)[-1]["text"] == sentinel,
                   5, 0.05)
        seen_before = len(viewer_log(session))
        session.key(HOTKEY)
        after = wait_for_cycle(session, expected, quiet=0.5)
        what = "cycle %d (%s, %r)" % (cycle, "caret behind the word" if caret_only else
                                      "selection", word)
        if editor_text(session) == expected:
            converted_ok += 1
        else:
            check.equal(editor_text(session), expected, what + ": the text was converted")
        held = after[0] if after else clipboard(session)[0]
        if held == sentinel:
            restored_ok += 1
        else:
            check.equal(held, sentinel, what + ": the clipboard holds its earlier text again")
        seen = viewer_log(session)[seen_before:]
        # With the caret behind the word notepad copies it with the space before it.
        copies = [e for e in seen if e["text"] == (" " + word if caret_only else word)]
        # While the conversion waits for notepad's paste, the converted text is rendered
        # for notepad alone: the viewer finds no text in Nuvrel's first write, only its
        # marks, and the text put back, with them, in the second.
        ours = [e for e in seen if e["marks"] == MARKS]
        if copies and all(e["marks"] == "" for e in copies):
            unmarked_ok += 1
        else:
            check.that(False, what + ": the viewer read notepad's own copy, unmarked: %r" % seen)
        if (any(e["text"] == sentinel for e in ours) and
                all(e["text"] in ("", sentinel) for e in ours) and
                not any(e["text"] == expected_conversion(word) for e in seen)):
            marked_ok += 1
        else:
            check.that(False, what + ": the viewer read Nuvrel's writes with the four marks, "
                       "the text put back and never the conversion: %r" % seen)
    check.equal(converted_ok, NEIGHBOUR_CYCLES, "every cycle converted")
    check.equal(restored_ok, NEIGHBOUR_CYCLES, "every cycle gave the clipboard text back")
    check.equal(unmarked_ok, NEIGHBOUR_CYCLES, "the viewer read notepad's copy, unmarked, "
                "in every cycle")
    check.equal(marked_ok, NEIGHBOUR_CYCLES, "the viewer read Nuvrel's writes with the four "
                "marks, and never the conversion, in every cycle")
    session.helper("viewerstop")

    check.log("- a selection of %d code units: notepad holds the clipboard for seconds while "
              "it pastes, and the restore waits for it" % HUGE_UNITS)
    source = long_latin_text(HUGE_UNITS, seed=20261220)
    converted = expected_conversion(source)
    sentinel = "clip before the huge paste"
    prepare(session, source, (0, HUGE_UNITS), sentinel)
    session.key(HOTKEY)
    if not wait_until(lambda: editor_text(session) == converted, 20, 0.2):
        check.that(False, "notepad shows the converted %d code units: %s" % (
            HUGE_UNITS, describe_text(editor_text(session), converted)))
    after = wait_for_cycle(session, converted, quiet=1.0)
    held = after[0] if after else clipboard(session)[0]
    check.that(held == sentinel, "the clipboard holds its earlier text again after the huge "
               "paste: %s" % ("yes" if held == sentinel else
                              "it holds the converted text" if held == converted else
                              "it is empty" if held is None else describe_text(held, sentinel)))
    check.that(proc.poll() is None, "nuvrel.exe goes on running")


# Keys that only the cycle sends: Ctrl (either hand), C, V, Left and the mask key.
CYCLE_KEYS = {0x11, 0xA2, 0xA3, 0x43, 0x56, 0x25, 0xE8}


def ping_processes():
    """Process ids of running Wine ping programs (not the cmd.exe that started them)."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                argv = [a.decode("utf-8", "replace") for a in f.read().split(b"\0") if a]
        except OSError:
            continue
        if argv and re.search(r"(^|[\\/])ping(\.exe)?$", argv[0], re.I) and \
                "127.0.0.1" in argv:
            found.append(int(pid))
    return found


def terminal_keys(session):
    """The keys that reached the window under a terminal's class, as a set."""
    return {int(k) for k in session.helper("termkeys")["keys"].split(",") if k}


def group_terminals(session, check, pictures):
    """In a terminal Ctrl+C interrupts the running command: there Alt+Shift+H sends no key
    and leaves the clipboard alone."""
    proc = session.start_nuvrel()
    wait_running(session, proc)
    wait_until(lambda: nuvrel_tools(session), 15, 0.2)

    for window_class, terminal in [("E2EOrdinaryWindow", False),
                                   ("ConsoleWindowClass", True),
                                   ("CASCADIA_HOSTING_WINDOW_CLASS", True),
                                   ("mintty", True), ("VirtualConsoleClass", True),
                                   ("PuTTYX", False)]:
        check.log("- a window of class %s in the foreground" % window_class)
        session.helper("clipset", "clip terminal")
        reply = session.helper("termwindow", window_class)
        check.equal(reply["foreground"], "1", "the window came to the front")
        seq = clipboard_seq(session)
        session.key(HOTKEY)
        if terminal:
            time.sleep(1.5)  # no key of a cycle: long enough for one to show if it were coming
        else:
            wait_until(lambda: {0x11, 0x43} <= terminal_keys(session), 15, 0.05,
                       "the cycle's Ctrl+C at the ordinary window")
            wait_for_quiet_clipboard(session, 0.5, 0.05)
        keys = terminal_keys(session)
        if terminal:
            check.equal(sorted(keys & CYCLE_KEYS), [], "no key of the cycle reached the window")
            check.equal(clipboard_seq(session), seq, "the clipboard was not touched")
        else:
            # The control: the same press in an ordinary window does send the cycle's keys.
            check.that({0x11, 0x43} <= keys, "an ordinary window gets the cycle's Ctrl+C "
                       "(keys seen: %s)" % sorted(keys))
        check.equal(clipboard(session)[0], "clip terminal", "the clipboard holds its text")
        session.helper("termclose")

    check.log("- Wine's console running ping -n 30 127.0.0.1")
    session.helper("clipset", "clip console")
    session.wine("console", "start", "cmd.exe", "/k", "ping", "-n", "30", "127.0.0.1")
    check.that(wait_until(ping_processes, 30, 0.2), "ping runs in the console")
    reply = wait_until(lambda: session.helper("frontclass", "WineConsoleClass", check=False), 15,
                       0.2)
    check.that(reply and reply.ok and reply["foreground"] == "1",
               "the console window came to the front")
    seq = clipboard_seq(session)
    session.key(HOTKEY)
    time.sleep(1.0)
    before = session.grab()
    time.sleep(2.0)
    after = session.grab()
    check.that(ping_processes(), "ping goes on running 3 s after Alt+Shift+H")
    check.that(after.diff_box(before, 0, 0, SCREEN_W, TASKBAR_TOP) is not None,
               "the console's output goes on")
    check.equal(clipboard_seq(session), seq, "the clipboard was not touched")
    check.equal(clipboard(session)[0], "clip console", "the clipboard holds its text")
    # The control: a Ctrl+C of one's own does stop it, so the check above can fail.
    session.key("ctrl+c")
    check.that(wait_until(lambda: not ping_processes(), 10, 0.2),
               "a Ctrl+C typed into the console stops ping (the control)")
    check.that(proc.poll() is None, "nuvrel.exe goes on running")


# The marks by which editors tell that Ctrl+C with nothing selected copied the whole
# line (Notepad++ and Visual Studio place both beside the text).
LINE_COPY_CASES = [
    # (what, text, selection, expected text, line copies the editor makes, how long after
    # the text the marks are placed in a second opening: -1, in the same one)
    ("caret behind a Latin word", "this is akuo", (12, 12), "this is שלום", 1, -1),
    ("caret behind a Hebrew word", "זה יקךךם", (8, 8), "זה hello", 1, -1),
    ("a selection, copied unmarked", "this is akuo", (8, 12), "this is שלום", 0, -1),
    # Ctrl+Shift+Left at the start selects nothing: the second copy is the line again.
    ("caret at the start: both copies are the line", "akuo", (0, 0), "akuo", 2, -1),
    # The copy is complete only once the clipboard has been quiet for a while: the marks
    # in a second opening, from a message the editor posts itself (0.0 to 1.4 ms after
    # the text, measured).
    ("the marks in a second opening right after the text", "this is akuo", (12, 12),
     "this is שלום", 1, 0),
]


def group_line_copy(session, check, pictures):
    """An editor that copies its whole line on Ctrl+C with nothing selected, and marks
    that copy: the word before the caret is converted, never the line."""
    proc = session.start_nuvrel()
    wait_running(session, proc)
    wait_until(lambda: nuvrel_tools(session), 15, 0.2)
    for what, text, selection, expected, line_copies, marks_later in LINE_COPY_CASES:
        check.log("- %s: %r" % (what, text))
        session.helper("clipset", "clip line copy")
        reply = session.helper("lineeditor", text, selection[0], selection[1], marks_later)
        check.equal(reply["foreground"], "1", "the editor came to the front")
        session.key(HOTKEY)
        done = wait_until(lambda: session.helper("lineget")["text"] == expected and
                          int(session.helper("lineget")["linecopies"]) >= line_copies,
                          CYCLE_LIMIT, 0.05)
        wait_for_quiet_clipboard(session, 0.5, 0.05)
        reply = session.helper("lineget")
        check.that(done, "the cycle came to its end")
        check.equal(reply["text"], expected, "the editor's text")
        check.equal(int(reply["linecopies"]), line_copies, "the editor's marked line copies")
        check.equal(clipboard(session)[0], "clip line copy", "the clipboard holds its text again")
        session.helper("lineclose")
    check.that(proc.poll() is None, "nuvrel.exe goes on running")


# Words typed with the English layout active for Hebrew words that hold the keys of ת, ף
# and ץ (`,` `;` `.`), at which Scintilla's word keys stop: the caret right behind each.
SCITE_WORDS = ["ac,", "t,v", ",usv", "fx;"]


def scite_selection(session):
    """SciTE's editor once something is selected there, else None."""
    reply = session.helper("sciteget")
    return reply if reply["anchor"] != reply["caret"] else None


def group_scite(session, check, pictures):
    """SciTE, whose editor is Scintilla's (as Notepad++'s is), built from Debian's source
    package: Ctrl+Shift+Left stops at punctuation there, and the whole word before the caret
    is converted all the same, nothing before it, and no selection is left."""
    exe = real_programs.scite_exe(os.path.join(session.logs, "build-scite.log"))
    session.wine("scite", exe)
    # Its first start in a fresh prefix takes long on a loaded machine.
    session.helper("scite", 120000, timeout=130)
    # What the editor's own word key selects, measured before the program runs.
    for word in SCITE_WORDS:
        text = "this is " + word
        reply = session.helper("scitesettext", text, len(text), len(text))
        check.equal(reply["foreground"], "1", "SciTE came to the front")
        time.sleep(0.3)
        session.key("ctrl+shift+Left")
        reply = wait_until(lambda: scite_selection(session), 10, 0.05, "SciTE's selection")
        reply = reply or session.helper("sciteget")
        check.log("- Ctrl+Shift+Left in %r at its end selects %r" %
                  (text, text[int(reply["caret"]):int(reply["anchor"])]))
    proc = session.start_nuvrel()
    wait_running(session, proc)
    wait_until(lambda: nuvrel_tools(session), 15, 0.2)
    for word in SCITE_WORDS:
        text = "this is " + word
        expected = "this is " + expected_conversion(word)
        check.log("- %r, the caret at its end" % text)
        session.helper("clipset", "clip scite")
        session.helper("scitesettext", text, len(text), len(text))
        time.sleep(0.3)
        session.key(HOTKEY)
        wait_until(lambda: session.helper("sciteget")["text"] == expected, CYCLE_LIMIT, 0.05)
        wait_for_quiet_clipboard(session, 0.5, 0.05)
        reply = session.helper("sciteget")
        check.equal(reply["text"], expected, "SciTE's text")
        check.equal((reply["anchor"], reply["caret"]), (str(len(expected)), str(len(expected))),
                    "the caret behind the word, nothing selected")
        check.equal(clipboard(session)[0], "clip scite", "the clipboard holds its text again")
    check.that(proc.poll() is None, "nuvrel.exe goes on running")


def group_putty(session, check, pictures):
    """Real PuTTY, built from Debian's source package, connected to a loopback listener:
    Alt+Shift+H sends it no byte (before, it sent Ctrl+C twice), and a Ctrl+C typed into
    it does reach the listener."""
    exe = real_programs.putty_exe(os.path.join(session.logs, "build-putty.log"))
    for name in ("LocalEcho", "LocalEdit"):
        session.run("reg " + name, ["wine", "reg", "add", real_programs.PUTTY_DEFAULTS, "/v", name,
                                    "/t", "REG_DWORD", "/d", "1", "/f"], timeout=60)
    proc = session.start_nuvrel()
    wait_running(session, proc)
    wait_until(lambda: nuvrel_tools(session), 15, 0.2)
    listener = real_programs.LoopbackListener(limit=120)
    try:
        session.wine("putty", exe, "-raw", "-P", str(listener.port), "127.0.0.1")
        check.that(listener.connected.wait(30), "PuTTY connected to the listener")
        reply = wait_until(lambda: session.helper("frontclass", "PuTTY", check=False), 15, 0.2)
        check.that(reply and reply.ok and reply["foreground"] == "1",
                   "PuTTY's window (class PuTTY) came to the front")
        time.sleep(1.0)
        session.helper("clipset", "clip putty")
        seq = clipboard_seq(session)
        before = listener.bytes()
        session.key(HOTKEY)
        time.sleep(SETTLE)
        sent = listener.bytes()[len(before):]
        check.equal(sent.hex(" "), "", "Alt+Shift+H sent PuTTY no byte")
        check.equal(clipboard_seq(session), seq, "the clipboard's sequence number is unchanged")
        check.equal(clipboard(session)[0], "clip putty", "the clipboard holds its text")
        # The control: a Ctrl+C typed into PuTTY does reach the listener.
        before = listener.bytes()
        session.key("ctrl+c")
        check.that(wait_until(lambda: b"\x03" in listener.bytes()[len(before):], 10, 0.1),
                   "a Ctrl+C typed into PuTTY reaches the listener as 03 (the control): %s" %
                   listener.bytes()[len(before):].hex(" "))
    finally:
        listener.close()
    check.that(proc.poll() is None, "nuvrel.exe goes on running")


# A busy editor: its Edit control sleeps this long inside WM_COPY or WM_PASTE (copy, paste).
SLOW_EDITS = [(200, 0), (0, 200), (1500, 0), (0, 1500)]
# The window that comes to the front this long after the H key goes down, and the latest
# it may come for the selection path's Ctrl+V to be withheld: the copy seen done, Ctrl+V
# goes out about 130 ms after the key (the 40 ms after the key-ups and the 60 ms before
# Ctrl+V its least).
FRONT_AFTER = 60
FRONT_IN_TIME = 100
# Ctrl and C as the window that took the front sees them go down.
COPY_CHORD = {0x11, 0x43}


def slow_editor_text(session):
    return session.helper("slowget", timeout=30)["text"]


def editor_steps(session, command="slowlog"):
    """What a test editor's thread did during the cycle: key presses (kVK/modifiers: Shift
    1, Ctrl 2, Alt 4), copies and pastes begun (C, P) and done (c, p, with the clipboard's
    sequence number), and the WM_NULL it answered (N), each at its time."""
    return session.helper(command)["events"]


def wait_for_slow_cycle(session, expected_text, quiet=0.5):
    """As wait_for_cycle, for the slow editor; returns its text when the cycle is over."""
    wait_until(lambda: slow_editor_text(session) == expected_text, CYCLE_LIMIT, 0.05)
    wait_for_quiet_clipboard(session, quiet, 0.05)
    return slow_editor_text(session)


def group_busy_application(session, check, pictures):
    """An application busy inside its copy or its paste is waited for; a window that comes
    to the front during a cycle gets no key, and the clipboard text comes back."""
    session.start_notepad()
    proc = session.start_nuvrel()
    wait_running(session, proc)
    wait_until(lambda: nuvrel_tools(session), 15, 0.2)

    for copy_ms, paste_ms in SLOW_EDITS:
        for path, selection in (("selection", (7, 11)), ("previous word", (11, 11))):
            check.log("- an editor that sleeps %d ms in WM_COPY and %d ms in WM_PASTE, %s"
                      % (copy_ms, paste_ms, path))
            reply = session.helper("slowopen", copy_ms, paste_ms)
            session.helper("clipset", "clip slow")
            reply = session.helper("slowset", "I said akuo", selection[0], selection[1])
            check.equal(reply["foreground"], "1", "the slow editor is in front")
            session.key(HOTKEY)
            text = wait_for_slow_cycle(session, "I said שלום")
            what = "the slow editor shows the converted word"
            if text != "I said שלום":
                what += " (its steps, ms after its text was set: %s)" % editor_steps(session)
            check.equal(text, "I said שלום", what)
            check.equal(clipboard(session)[0], "clip slow",
                        "the clipboard holds its earlier text again")
    session.helper("slowclose")

    for path, selection in (("selection", (7, 11)), ("previous word", (11, 11))):
        check.log("- another window comes to the front %d ms after the hotkey, %s"
                  % (FRONT_AFTER, path))
        prepare(session, "I said akuo", selection, "clip front")
        session.helper("frontafter", FRONT_AFTER)
        session.key(HOTKEY)
        time.sleep(SETTLE)
        reply = session.helper("frontkeys")
        took = float(reply["tookfront"])
        keys = {int(k) for k in reply["keys"].split(",") if k}
        check.that(took >= 0, "the other window took the front (%.0f ms after the H key)" % took)
        # The cycle looks at the front right before each keystroke and sends nothing once
        # it has seen another window there; but no call checks the front and sends in one
        # step, so a keystroke on its way while the window takes the front lands in it.
        # Taking the front at 60 ms, that can only be the first Ctrl+C (about 50 ms after
        # the key on an idle machine): never the word's keys, the mask key or Ctrl+V.
        reached = sorted(keys & CYCLE_KEYS)
        what = ("no key of the cycle reached the window that came to the front, but the "
                "first Ctrl+C if it was on its way")
        check.that(set(reached) <= COPY_CHORD,
                   "%s (got %r)" % (what, reached) if reached else what)
        if took < 0 or took <= FRONT_IN_TIME:
            check.equal(editor_text(session), "I said akuo", "notepad got nothing pasted")
        else:
            check.log("  (it came too late to withhold the paste: notepad may show either)")
        check.equal(clipboard(session)[0], "clip front",
                    "the clipboard holds its earlier text again")
    check.that(proc.poll() is None, "nuvrel.exe goes on running")


def group_typing_on(session, check, pictures):
    """The user goes on typing right after Alt+Shift+H, as a new user would: " ok", a key
    every 120 ms, from D ms after the hotkey, through the X display. The keys typed while
    the conversion runs come after it, in order; without the guard they went in between
    its keystrokes (over the selection before the copy, inside Ctrl+V). Then the hotkey
    held for 800 ms at Windows' default repeat (500 ms, 30 a second): its repeats type
    no "h" and run no second conversion."""
    session.start_notepad()
    proc = session.start_nuvrel()
    wait_running(session, proc)
    paths = [
        ("selection", "hello world", (0, 11), expected_conversion("hello world")),
        ("previous word", "this is akuo", (12, 12), "this is " + expected_conversion("akuo")),
    ]
    for name, text, selection, converted in paths:
        for delay in (0, 50, 150, 200, 300):
            check.log("- %s, \" ok\" typed from %d ms after the hotkey" % (name, delay))
            prepare(session, text, selection, "clip typing")
            session.xdotool("key", HOTKEY, "sleep", "%.3f" % (delay / 1000.0), "key", "space",
                            "sleep", "0.12", "key", "o", "sleep", "0.12", "key", "k")
            wait_for_cycle(session, converted + " ok")
            check.equal(editor_text(session), converted + " ok",
                        "%s, typing on from %d ms: the conversion, then the keys" % (name, delay))
            check.equal(clipboard(session)[0], "clip typing", "the clipboard holds its text again")

    check.log("- the hotkey held for 800 ms at a repeat of 500 ms and 30 a second")
    check.equal(session.run("xset", ["xset", "r", "rate", "500", "30"]), 0,
                "xset r rate 500 30 on the suite's display")
    prepare(session, "this is akuo", (12, 12), "clip held")
    session.xdotool("keydown", HOTKEY, "sleep", "0.8", "keyup", HOTKEY)
    wait_for_cycle(session, "this is שלום", quiet=0.5)
    time.sleep(SETTLE)
    check.equal(editor_text(session), "this is שלום",
                "one conversion and no h typed (a second one would convert back)")
    check.equal(clipboard(session)[0], "clip held", "the clipboard holds its text again")
    check.that(proc.poll() is None, "nuvrel.exe goes on running")


# A hand's chord: Shift, Alt and H pressed 30 ms apart, H held 150 ms, then H, Alt and
# Shift let go 20 ms apart (xdotool's steps; seconds).
HAND_CHORD = ["keydown", "shift", "sleep", "0.03", "keydown", "alt", "sleep", "0.03",
              "keydown", "h", "sleep", "0.15", "keyup", "h", "sleep", "0.02", "keyup", "alt",
              "sleep", "0.02", "keyup", "shift"]
LLKHF_EXTENDED = 0x01
LLKHF_UP = 0x80
# A keyboard's scan codes (the E0 prefix goes in the extended flag).
KEYBOARD_SCAN_CODES = {0x43: 0x2E, 0x56: 0x2F, 0x11: 0x1D, 0x10: 0x2A, 0x25: 0x4B, 0x27: 0x4D}


# The marks of Nuvrel's keys: every key it sends, and the last key of the replay of the
# keys held back during a cycle.
NUVREL_KEY_MARK = 0x4E757672
NUVREL_REPLAY_END_MARK = 0x4E757673
NUVREL_MARKS = (NUVREL_KEY_MARK, NUVREL_REPLAY_END_MARK)
# When the other window of keys-as-sent takes the front, after the H key (ms).
FRONT_TAKER_MS = 80


def recorded_keys(session):
    """The program's keys as the helper's low-level hook saw them: (vk, scan, flags, mark)."""
    keys = session.helper("keylog")["keys"]
    return [tuple(int(part, 16) for part in entry.split(":")) for entry in keys.split(",")
            if entry]


def front_keys_so_far(session):
    """The keys that reached the window that took the front, so far (it stays open)."""
    return [int(k) for k in session.helper("frontseen").get("keys", "").split(",") if k]


def group_keys_as_sent(session, check, pictures):
    """The keys Nuvrel sends carry a keyboard's scan codes (remote desktops and virtual
    machines act on them), Left, Right and the right-hand Ctrl and Alt the extended flag; the
    conversion starts at the hotkey while a hand still holds the chord; a key typed for
    the editor never goes to a window that came to the front; and a key held back while
    another program holds the clipboard waits two seconds at most."""
    session.start_notepad()
    proc = session.start_nuvrel()
    wait_running(session, proc)
    wait_until(lambda: nuvrel_tools(session), 15, 0.2)

    for path, selection in (("selection", (7, 11)), ("previous word", (11, 11))):
        check.log("- the scan codes of a conversion's keys, %s" % path)
        prepare(session, "I said akuo", selection, "clip scan")
        session.helper("keylogstart")
        session.key(HOTKEY)
        wait_for_cycle(session, "I said שלום")
        keys = recorded_keys(session)
        check.that(len(keys) >= 17, "the hook saw the cycle's keys (%d)" % len(keys))
        unscanned = ["%X" % vk for vk, scan, _, _ in keys if scan == 0 and vk != 0xE8]
        check.equal(unscanned, [], "every key but the mask key carries a scan code")
        wrong = ["%X:%X" % (vk, scan) for vk, scan, _, _ in keys
                 if scan != KEYBOARD_SCAN_CODES.get(vk, scan)]
        check.equal(wrong, [], "C, V, Ctrl, Shift, Left and Right with a keyboard's scan codes")
        unflagged = ["%X" % vk for vk, _, flags, _ in keys
                     if vk in (0x25, 0x27, 0xA3, 0xA5) and not flags & LLKHF_EXTENDED]
        check.equal(unflagged, [], "Left, Right and the right-hand Ctrl and Alt with the "
                    "extended flag")
        if path == "previous word":
            check.that(any(vk == 0x25 for vk, _, _, _ in keys), "Ctrl+Shift+Left was sent")
            check.that(any(vk == 0x27 for vk, _, _, _ in keys),
                       "Shift+Right was sent (the space before the word taken back off)")
        check.equal(clipboard(session)[0], "clip scan", "the clipboard holds its text again")

    for name, text, selection, converted in (
            ("selection", "Hand: akuo", (6, 10), "Hand: שלום"),
            ("previous word", "Hand: akuo", (10, 10), "Hand: שלום")):
        check.log("- a hand's chord (H held 150 ms, let go while the cycle runs), %s" % name)
        prepare(session, text, selection, "clip hand")
        session.xdotool(*HAND_CHORD)
        wait_for_cycle(session, converted)
        time.sleep(SETTLE)
        check.equal(editor_text(session), converted, "converted once, no h typed")
        check.equal(session.helper("menus").list("menu"), [], "no menu bar")
        check.equal(clipboard(session)[0], "clip hand", "the clipboard holds its text again")
        session.key("Escape", "Escape")

    # x during the cycle, before Ctrl+V is due (about 130 ms after the hotkey); y and z
    # typed by the helper the moment it sees the other window in front. A window brought
    # there only after the paste (a loaded machine) tests nothing of this: the row is run
    # again, three times at the most, and says so.
    for attempt in range(1, 4):
        check.log("- x typed 40 ms after the hotkey; another window in front from %d ms; y "
                  "and z typed once it is seen there%s"
                  % (FRONT_TAKER_MS, "" if attempt == 1 else " (attempt %d)" % attempt))
        prepare(session, "I said akuo", (7, 11), "clip front keys")
        session.helper("keylogstart")
        session.helper("frontafter", FRONT_TAKER_MS, "59", "5A")
        session.xdotool("key", HOTKEY, "sleep", "0.04", "key", "x")
        wait_until(lambda: {0x59, 0x5A} <= set(front_keys_so_far(session)), 10, 0.05,
                   "y and z at the other window")
        wait_for_quiet_clipboard(session, 0.5, 0.05)
        reply = session.helper("frontkeys")
        logged = [(vk, bool(flags & LLKHF_UP), mark)
                  for vk, _, flags, mark in recorded_keys(session)]
        if attempt == 3 or editor_text(session) == "I said akuo":
            break
        check.log("  the other window came in front %.0f ms after the H key, after the paste"
                  % float(reply["tookfront"]))
    keys = [int(k) for k in reply["keys"].split(",") if k]
    replayed = [(vk, up) for vk, up, mark in logged if vk in (0x59, 0x5A) and mark in NUVREL_MARKS]
    check.that(float(reply["tookfront"]) >= 0, "the other window took the front (%.0f ms after "
               "the H key; y and z typed at %.0f ms)" % (float(reply["tookfront"]),
                                                         float(reply["typed"])))
    check.equal(editor_text(session), "I said akuo", "notepad got nothing pasted")
    check.equal(replayed, [(0x59, False), (0x59, True), (0x5A, False), (0x5A, True)],
                "y and z were held inside the cycle and typed after it")
    check.equal([(vk, up) for vk, up, mark in logged if mark == NUVREL_REPLAY_END_MARK][-1:],
                [(0x5A, True)], "the replay's last key, z's key-up, carries its own mark")
    check.that(0x58 not in keys, "the x typed for notepad did not go to the other window")
    check.equal([k for k in keys if k in (0x59, 0x5A)], [0x59, 0x5A],
                "y and z, typed while the other window was in front, went to it")
    check.equal(clipboard(session)[0], "clip front keys", "the clipboard holds its text again")

    # A clipboard that cannot be read starts no conversion: the cycle gives up after its
    # second of patience, within the keys' bound, and the x typed meanwhile goes in.
    check.log("- the clipboard held 6 s from just before the hotkey; x typed 0.2 s after it")
    prepare(session, "hello", (5, 5), "clip six seconds")
    session.helper("cliphold", 6000)
    pressed = time.monotonic()
    session.xdotool("key", HOTKEY, "sleep", "0.2", "key", "x")
    # Well inside the hold: nothing can be converted before it ends.
    wait_until(lambda: editor_text(session) == "hellox", 4.0, 0.05, "the x in notepad")
    check.equal(editor_text(session), "hellox",
                "%.1f s after the hotkey: nothing converted, the x typed behind hello"
                % (time.monotonic() - pressed))
    wait_until(lambda: session.helper("clipheld")["active"] == "0", 10, 0.2)
    time.sleep(SETTLE)
    check.equal(editor_text(session), "hellox", "nothing more once the clipboard is free")
    check.equal(clipboard(session)[0], "clip six seconds", "the clipboard keeps its text")
    check.that(proc.poll() is None, "nuvrel.exe goes on running")



# A hand still on the chord after the hotkey (xdotool's steps; seconds).
CHORD_HELD_ON = [
    ("Alt and Shift held, H pressed, then H again a second later",
     ["keydown", "alt", "keydown", "shift", "sleep", "0.03", "key", "h", "sleep", "1.0", "key",
      "h", "sleep", "1.5", "keyup", "shift", "keyup", "alt"],
     "this is akuo", "converted, then converted back"),
    ("the same with the second H 0.25 s after the first, while the cycle runs",
     ["keydown", "alt", "keydown", "shift", "sleep", "0.03", "key", "h", "sleep", "0.25", "key",
      "h", "sleep", "2.0", "keyup", "shift", "keyup", "alt"],
     "this is akuo", "converted, then converted back"),
    ("the chord pressed, Alt and H let go, Shift kept down, then a",
     ["keydown", "alt", "keydown", "shift", "sleep", "0.03", "keydown", "h", "sleep", "0.1",
      "keyup", "h", "keyup", "alt", "sleep", "1.0", "key", "a", "sleep", "0.3", "keyup",
      "shift"],
     "this is " + expected_conversion("akuo") + "A", "converted, and Shift still acts: A"),
    # Shift kept from the chord, a typed while the cycle runs, Shift let go before its end:
    # the a was typed with Shift down.
    ("the chord pressed, Alt and H let go, Shift kept down, a typed, Shift let go, all "
     "during the cycle",
     ["keydown", "alt", "keydown", "shift", "sleep", "0.03", "keydown", "h", "sleep", "0.06",
      "keyup", "h", "keyup", "alt", "sleep", "0.09", "key", "a", "sleep", "0.1", "keyup",
      "shift"],
     "this is " + expected_conversion("akuo") + "A", "converted, then the A typed with Shift"),
    # The chord tapped twice, every key let go between: the second one's Alt and Shift reach
    # notepad as a chord, so that no menu bar opens and the later x lands as text.
    ("the chord tapped twice 0.15 s apart, then x",
     ["keydown", "alt", "keydown", "shift", "sleep", "0.03", "key", "h", "keyup", "shift",
      "keyup", "alt", "sleep", "0.15", "keydown", "shift", "keydown", "alt", "sleep", "0.03",
      "key", "h", "keyup", "alt", "keyup", "shift", "sleep", "2.0", "key", "x"],
     "this is akuox", "converted there and back, then the x"),
    # A capital typed with the right Shift while the left one is kept from the chord: once
    # both are let go, no Shift stays down, and the later x is a small one.
    ("the left Shift kept from the chord, T typed with the right Shift, then x",
     ["keydown", "alt", "keydown", "shift", "sleep", "0.03", "keydown", "h", "sleep", "0.06",
      "keyup", "h", "keyup", "alt", "sleep", "0.09", "keydown", "Shift_R", "key", "t", "keyup",
      "Shift_R", "sleep", "0.1", "keyup", "shift", "sleep", "2.0", "key", "x"],
     "this is " + expected_conversion("akuo") + "Tx", "converted, the T, then a small x"),
]


def group_chord_held_on(session, check, pictures):
    """The hotkey's keys still held once the cycle has begun: the cycle's own key-ups make
    Windows read them up, so it would never report another H as the hotkey, and a Shift
    still held would type a small letter. Another H with Alt and Shift held converts
    again, during the cycle or after it; a modifier still held acts as held; no menu bar
    opens."""
    session.start_notepad()
    proc = session.start_nuvrel()
    wait_running(session, proc)
    for name, steps, expected, meant in CHORD_HELD_ON:
        check.log("- " + name)
        prepare(session, "this is akuo", (12, 12), "clip chord")
        session.xdotool(*steps)
        time.sleep(SETTLE)
        check.equal(editor_text(session), expected, "%s: %s" % (name, meant))
        check.equal(session.helper("menus").list("menu"), [], "no menu bar")
        check.equal(clipboard(session)[0], "clip chord", "the clipboard holds its text again")
    check.that(proc.poll() is None, "nuvrel.exe goes on running")


PRIVACY_MARKS = ("ExcludeClipboardContentFromMonitorProcessing", "CanIncludeInClipboardHistory",
                 "CanUploadToCloudClipboard", "Clipboard Viewer Ignore")


def clipboard_digest(session):
    """Every format the clipboard offers: (number, name, size and hash of its bytes)."""
    return [(int(r[0]), r[1], r[2]) for r in session.helper("clipdigest").list("format")]


def same_bytes_back(check, before, after, what):
    """Every format of `before` that is a memory block or a bitmap is in `after`, with the
    same size and bytes."""
    back = {number: data for number, _, data in after}
    kept = [(number, name, data) for number, name, data in before if data not in ("-", "handle")]
    check.that(kept, "%s: the clipboard held formats to compare (%s)" % (
        what, ", ".join(name for _, name, _ in before)))
    for number, name, data in kept:
        check.equal(back.get(number), data, "%s: %s comes back byte for byte" % (what, name))
    names = [name for _, name, _ in after]
    check.that(all(mark in names for mark in PRIVACY_MARKS),
               "%s: with the privacy marks beside it" % what)


# "plain bold end" as wordpad writes it: the rich text's bold runs, each begun by the
# control word \b (not \b0, which ends one).
BOLD_ON = re.compile(r"\\b(?![a-z0-9])")


def group_formats(session, check, pictures):
    """The user's clipboard holds more than text: a picture, a bitmap, files, formatted
    text. After a conversion every one of its formats is back, byte for byte. And
    wordpad's own copy (through OLE) of a line with a bold word, kept across a conversion
    in notepad, pastes back into wordpad with its bold."""
    session.start_notepad()
    proc = session.start_nuvrel()
    wait_running(session, proc)
    wait_until(lambda: nuvrel_tools(session), 15, 0.2)

    for kind, what, text, selection, converted in [
            ("picture", "a picture (CF_DIB, 40,040 bytes)", "Picture: akuo", (9, 13),
             "Picture: שלום"),
            ("picture", "the same picture, the word before the caret", "Picture akuo", (12, 12),
             "Picture שלום"),
            ("bitmap", "a bitmap of 64x48 (offered as CF_DIB and CF_DIBV5 too)", "Bitmap: akuo",
             (8, 12), "Bitmap: שלום"),
            ("files", "files copied in a file manager (CF_HDROP)", "Files akuo", (10, 10),
             "Files שלום"),
            ("rich", "text with HTML Format and Rich Text Format", "Rich: akuo", (6, 10),
             "Rich: שלום"),
            ("big", "a 16 MB picture", "Big: akuo", (5, 9), "Big: שלום")]:
        check.log("- %s on the clipboard, then a conversion" % what)
        session.helper("settext", text)
        session.helper("setsel", selection[0], selection[1])
        session.helper("clipplace", kind)
        session.helper("front")
        before = clipboard_digest(session)
        session.key(HOTKEY)
        wait_for_cycle(session, converted)
        check.equal(editor_text(session), converted, "%s: the text was converted" % what)
        same_bytes_back(check, before, clipboard_digest(session), what)

    check.log("- another program holds the clipboard from just before the hotkey for 1.5 s: the "
              "clipboard cannot be read, so nothing is converted and the text stays")
    prepare(session, "Held: akuo", (6, 10), "keepme-held")
    session.helper("cliphold", 1500)  # let go 1.5 s after the H key goes down
    session.key(HOTKEY)
    wait_until(lambda: session.helper("clipheld")["active"] == "0", 15, 0.05,
               "the end of the hold")
    time.sleep(SETTLE)  # nothing converted after it: long enough for a late cycle to show
    check.equal(editor_text(session), "Held: akuo", "the text was left as it was")
    check.equal(clipboard(session)[0], "keepme-held", "the clipboard keeps the user's text")

    check.log("- wordpad copies a line with a bold word; a conversion in notepad; Ctrl+V in "
              "wordpad")
    session.wine("wordpad", r"C:\Program Files\Windows NT\Accessories\wordpad.exe")
    session.helper("wordpad", 20000, timeout=30)
    time.sleep(0.5)
    session.xdotool("type", "--delay", "40", "plain ")
    session.key("ctrl+b")
    session.xdotool("type", "--delay", "40", "bold")
    session.key("ctrl+b")
    session.xdotool("type", "--delay", "40", " end")
    # One key at a time: keys sent together here left wordpad taking no more keys.
    for key in ("Home", "shift+End", "ctrl+c"):
        session.key(key)
        time.sleep(0.3)
    wait_until(lambda: "Rich Text Format" in [n for _, n, _ in clipboard_digest(session)], 5, 0.1)
    copied = session.helper("cliprtf", check=False).get("rtf", "")
    check.equal(len(BOLD_ON.findall(copied)), 1, "wordpad's copy holds one bold run")
    session.helper("settext", "Wordpad: akuo")
    session.helper("setsel", 9, 13)
    session.helper("front")
    session.key(HOTKEY)
    wait_for_cycle(session, "Wordpad: שלום")
    check.equal(editor_text(session), "Wordpad: שלום", "notepad's word was converted")
    # The paste and the copy after it as messages: under Wine's virtual desktop, keys sent
    # through the display reach wordpad no more once another window has been in front.
    session.helper("wordpaste")
    session.helper("wordcopy")
    wait_until(lambda: len(BOLD_ON.findall(
        session.helper("cliprtf", check=False).get("rtf", ""))) >= 2, 10, 0.1, "wordpad's copy")
    both = session.helper("cliprtf", check=False).get("rtf", "")
    check.that(both.count("bold") >= 2 and len(BOLD_ON.findall(both)) == 2,
               "the line pasted back into wordpad kept its bold word (%d bold runs in %r)" % (
                   len(BOLD_ON.findall(both)), both[-200:]))
    check.that(proc.poll() is None, "nuvrel.exe goes on running")


GROUPS = [
    ("hundred", group_hundred),
    ("conversion", group_conversion),
    ("shift-first", group_shift_first),
    ("busy-clipboard", group_busy_clipboard),
    ("neighbours", group_neighbours),
    ("terminals", group_terminals),
    ("line-copy", group_line_copy),
    ("putty", group_putty),
    ("scite", group_scite),
    ("busy-application", group_busy_application),
    ("tray-exit", group_tray_exit),
    ("hotkey-taken", group_hotkey_taken),
    ("second-start", group_second_start),
    ("many-at-once", group_many_at_once),
    ("typing-on", group_typing_on),
    ("keys-as-sent", group_keys_as_sent),
    ("chord-held-on", group_chord_held_on),
    ("formats", group_formats),
]


# An editor whose Ctrl+V reads the clipboard on a worker thread this long afterwards
# (-1: never), opening it for a window of its own or for none.
LATE_READS = [
    ("hello world selected, read 300 ms after Ctrl+V", "hello world", (0, 11),
     expected_conversion("hello world"), 300, 1),
    ("the caret behind akuo, read 300 ms after Ctrl+V", "this is akuo", (12, 12),
     "this is " + expected_conversion("akuo"), 300, 1),
    ("hello world selected, read 1200 ms after Ctrl+V", "hello world", (0, 11),
     expected_conversion("hello world"), 1200, 1),
    ("the caret behind akuo, read 1200 ms after Ctrl+V", "this is akuo", (12, 12),
     "this is " + expected_conversion("akuo"), 1200, 1),
    ("hello world selected, read 300 ms after Ctrl+V with no window", "hello world", (0, 11),
     expected_conversion("hello world"), 300, 0),
    ("a field where Ctrl+V does nothing", "hello world", (0, 11), "hello world", -1, 1),
]


def late_editor(session):
    return session.helper("lateget")


def group_late_reader(session, check, pictures):
    """An application that answers its messages at once and reads the clipboard later, from
    another thread (a browser's page, a remote desktop): Nuvrel's converted text is
    rendered when it reads, and the user's clipboard text comes back only after that
    read, up to 2 s after Ctrl+V."""
    proc = session.start_nuvrel()
    wait_running(session, proc)
    wait_until(lambda: nuvrel_tools(session), 15, 0.2)
    for name, text, selection, expected, read_ms, window in LATE_READS:
        check.log("- " + name)
        session.helper("clipset", "keepme")
        reply = session.helper("lateeditor", text, selection[0], selection[1], read_ms, window)
        check.equal(reply["foreground"], "1", "the late-reading editor is in front")
        session.helper("keylogstart", "all")
        session.key(HOTKEY)
        if read_ms < 0:
            time.sleep(SETTLE + 2.0)
        else:
            wait_until(lambda: late_editor(session)["text"] == expected, CYCLE_LIMIT, 0.05)
        wait_for_quiet_clipboard(session, 0.5, 0.05)
        reply = late_editor(session)
        every_key = session.helper("keylog")["all"]
        what = name + ": the text afterwards"
        if reply["text"] != expected:
            what += (" (the field's steps, ms after it opened: %s; every key as a hook saw "
                     "it, VK:FLAGS:EXTRA@MS: %s)" % (editor_steps(session, "latelog"), every_key))
        check.equal(reply["text"], expected, what)
        check.equal(clipboard(session)[0], "keepme", name + ": the clipboard holds its text again")
        if read_ms >= 0:
            check.log("  the restore came %s ms after the read" % reply["restoreafter"])
    session.helper("lateclose")
    check.that(proc.poll() is None, "nuvrel.exe goes on running")


GROUPS.append(("late-reader", group_late_reader))


# Another program that owns the clipboard with a text it renders only when it is read,
# and takes 8 s to render it (tests/kit/slow_owner.cpp).
SLOW_OWNER_EXE = os.path.join(BUILD, "tests", "slow_owner.exe")
SLOW_OWNER_TEXT = "the slow owner's text"


def group_slow_owner(session, check, pictures):
    """A clipboard owner that takes 8 s to render its text: the user presses the hotkey
    behind `this is akuo` and types `x` 0.3 s later. The `x` reaches notepad within a few
    seconds, the owner's text stays on the clipboard, and once the owner has rendered, a
    conversion works."""
    session.start_notepad()
    proc = session.start_nuvrel()
    wait_running(session, proc)
    wait_until(lambda: nuvrel_tools(session), 15, 0.2)
    prepare(session, "this is akuo", (12, 12), "before the owner")
    seq = clipboard_seq(session)
    session.wine("slow-owner", SLOW_OWNER_EXE, SLOW_OWNER_TEXT, "8000")
    # Only the sequence number is read meanwhile: reading the text would have it rendered.
    check.that(wait_until(lambda: clipboard_seq(session) != seq, 15, 0.1),
               "the slow owner offered its text")
    time.sleep(0.5)
    session.helper("front")
    pressed = time.monotonic()
    session.key(HOTKEY)
    time.sleep(0.3)
    session.key("x")
    typed = wait_until(lambda: editor_text(session) == "this is akuox", 4.0, 0.05)
    check.that(typed, "the x typed 0.3 s after the hotkey reached notepad within 4 s "
               "(notepad shows %r)" % editor_text(session))
    if typed:
        check.log("  the x was in notepad %.1f s after the hotkey" % (time.monotonic() - pressed))
    # Nothing opens the clipboard before the owner has rendered: under Wine a helper that
    # opens it with no window gets in beside Nuvrel's reader, which also opened it with
    # none, and its read would queue a second render behind the first.
    time.sleep(max(0.0, 8.5 - (time.monotonic() - pressed)))
    rendered = wait_until(lambda: clipboard(session)[0] == SLOW_OWNER_TEXT, 10, 0.5)
    check.that(rendered, "the owner's text is on the clipboard once it has rendered")
    check.log("  the owner's text read back %.1f s after the hotkey" % (time.monotonic() - pressed))
    session.helper("front")
    session.key(HOTKEY)
    expected = "this is " + expected_conversion("akuox")
    wait_for_cycle(session, expected)
    check.equal(editor_text(session), expected, "a conversion once the owner has answered")
    check.equal(clipboard(session)[0], SLOW_OWNER_TEXT, "the owner's text came back after it")
    check.that(proc.poll() is None, "nuvrel.exe goes on running")


GROUPS.append(("slow-owner", group_slow_owner))


# A spreadsheet's grid (tests/standins/grid.cpp, driven by tests/wine/helper/e2e_grid.cpp):
# the program it stands in for, its cells' shown values, a cell being typed into or not,
# and the cells expected afterwards with the pastes. A copy of cells is never converted or pasted; a copy with HTML but no
# spreadsheet's mark is text, and converts.
GRID_CASES = [
    ("Excel, the cell cursor on a formula", "excel", "3.14", "ready", "3.14", 0),
    ("Excel, three cells selected", "excel", "12.05\t3.14\tשלום", "ready", "12.05\t3.14\tשלום", 0),
    ("Excel, a cell being typed into: the word step ends the entry", "excel", "akuo", "entry",
     "akuo", 0),
    ("LibreOffice Calc, the cell cursor on a cell", "calc", "שלום", "ready", "שלום", 0),
    ("Google Sheets, the cell cursor on a cell", "sheets", "שלום", "ready", "שלום", 0),
    ("Google Sheets, a 300 KiB fragment", "sheets-large", "3.14", "ready", "3.14", 0),
    ("HTML with the mark's name deep in the page, no grid's formats", "html", "akuo", "ready",
     expected_conversion("akuo"), 1),
]


def grid(session):
    return session.helper("gridget")


def fields(value):
    """A helper's answer of tab-separated fields, as a list (one field comes as a string)."""
    return value if isinstance(value, list) else value.split("\t")


def group_spreadsheets(session, check, pictures):
    """A spreadsheet's cells are not text: Alt+Shift+H over cells pastes nothing, sends no
    key after the copy of cells and puts the user's clipboard back. And an Office copy on
    the clipboard whose workbook ("Embed Source") takes 3 s to render costs a conversion
    in notepad nothing: it goes through in its usual time, the workbook is never asked
    for, and the text, the HTML and the grid's formats come back."""
    session.start_notepad()
    proc = session.start_nuvrel()
    wait_running(session, proc)
    wait_until(lambda: nuvrel_tools(session), 15, 0.2)
    for name, source, cells, mode, expected, pastes in GRID_CASES:
        check.log("- " + name)
        session.helper("clipset", "keepme")
        reply = session.helper("gridopen", source, cells, mode)
        check.equal(reply["foreground"], "1", name + ": the grid is in front")
        session.key(HOTKEY)
        copied = wait_until(lambda: int(grid(session)["copies"]) >= 1, CYCLE_LIMIT, 0.05)
        check.that(copied, name + ": the cycle copied the cells")
        if pastes:
            wait_until(lambda: fields(grid(session)["cells"]) == expected.split("\t"),
                       CYCLE_LIMIT, 0.05)
        wait_for_quiet_clipboard(session, 0.5, 0.05)
        reply = grid(session)
        check.equal(fields(reply["cells"]), expected.split("\t"), name + ": the cells")
        check.equal(int(reply["pastes"]), pastes, name + ": pastes")
        check.equal(reply["movesaftercopy"], "0", name + ": cell cursor moves after the copy")
        check.equal(clipboard(session)[0], "keepme", name + ": the clipboard holds its text again")
    session.helper("gridclose")

    timings = {}
    for what, office in (("plain text", False), ("an Office copy", True)):
        check.log("- %s on the clipboard, akuo selected in notepad" % what)
        prepare(session, "Office: akuo", (8, 12), "plain")
        if office:
            session.helper("gridoffice")
            session.helper("front")
        pressed = time.monotonic()
        session.key(HOTKEY)
        converted = wait_until(lambda: editor_text(session) == "Office: " +
                               expected_conversion("akuo"), CYCLE_LIMIT, 0.02)
        timings[what] = time.monotonic() - pressed
        check.that(converted, "%s: akuo converted within %.0f s" % (what, CYCLE_LIMIT))
        wait_for_quiet_clipboard(session, 0.5, 0.05)
    check.log("  converted %.2f s after the hotkey with an Office copy, %.2f s with plain text" % (
        timings["an Office copy"], timings["plain text"]))
    reply = session.helper("gridformats")
    formats = fields(reply["formats"])
    check.log("  the clipboard lists " + ", ".join(formats))
    for name in ("13", "HTML Format", "Biff12", "Biff8", "Biff5", "XML Spreadsheet", "Csv"):
        check.that(name in formats, name + " came back")
    check.that("Embed Source" not in formats, "the workbook is not put back")
    check.equal(reply["renders"], "0", "renders of the workbook")
    check.equal((clipboard(session)[0] or "").rstrip("\r\n"), "3.14",
                "the Office copy's text came back")
    session.helper("gridclose")
    check.that(proc.poll() is None, "nuvrel.exe goes on running")


GROUPS.append(("spreadsheets", group_spreadsheets))


# An editor whose copy lands from a worker thread this long after Ctrl+C, its window
# answering at once (tests/wine/helper/e2e_late_copy.cpp), and another program that reads
# every change this long after it (tests/wine/helper/e2e_change_reader.cpp).
LATE_COPY_MS = 250
CHANGE_READ_MS = 20
CHANGE_READER_EXE = os.path.join(BUILD, "tests", "wine", "e2e_change_reader.exe")
WHOSE_CLIPBOARD = "keep me: the user's own copy"
LATE_COPIES = [
    ("hello world selected", "hello world", (0, 11), expected_conversion("hello world")),
    ("the caret behind akuo", "this is akuo", (12, 12), "this is " + expected_conversion("akuo")),
]


def late_copies_over(session, quiet=0.6):
    """Waits until every Ctrl+C the editor was sent has had its late copy placed and the
    clipboard has then been quiet for `quiet` seconds: no copy is on its way and the
    cycle's own steps are over. Returns the editor's last reply."""
    last = {"seq": None, "since": time.monotonic(), "reply": None}

    def over():
        reply = session.helper("latecopyget")
        seq = clipboard_seq(session)
        if seq != last["seq"] or reply["placed"] != reply["asked"]:
            last.update(seq=seq, since=time.monotonic())
        last["reply"] = reply
        return int(reply["asked"]) > 0 and reply["placed"] == reply["asked"] and \
            time.monotonic() - last["since"] >= quiet
    wait_until(over, CYCLE_LIMIT, 0.05)
    return last["reply"]


def change_reader_state(folder):
    """The change reader's counts, or None before it listens."""
    try:
        with open(os.path.join(folder, "reads")) as f:
            fields = f.read().split()
    except OSError:
        return None
    if not fields or fields[0] != "listening":
        return None
    return dict(field.split("=") for field in fields[1:])


def group_whose_answers(session, check, pictures):
    """Only the application's own answers count. An editor whose copy lands 250 ms after
    Ctrl+C, from a worker thread while its window answers at once (a browser's page): the
    late copy is never left on the clipboard nor pasted, the user's clipboard text stays.
    Beside a program that reads every change 20 ms after it, an editor that reads its paste
    300 ms after Ctrl+V gets the converted text: the other program's read is not taken
    for the application's."""
    proc = session.start_nuvrel()
    wait_running(session, proc)
    wait_until(lambda: nuvrel_tools(session), 15, 0.2)
    for name, text, selection, expected in LATE_COPIES:
        what = "a copy %d ms late, %s" % (LATE_COPY_MS, name)
        check.log("- " + what)
        session.helper("clipset", WHOSE_CLIPBOARD)
        reply = session.helper("latecopyeditor", text, selection[0], selection[1], LATE_COPY_MS)
        check.equal(reply["foreground"], "1", what + ": the late-copying editor is in front")
        session.key(HOTKEY)
        reply = late_copies_over(session)
        check.that(int(reply["asked"]) > 0 and reply["placed"] == reply["asked"] and
                   reply["failed"] == "0" and reply["notowned"] == "0",
                   what + ": the editor placed every late copy, owned by its copying window "
                   "(asked %s, placed %s, failed %s, not owned %s)" % (
                       reply["asked"], reply["placed"], reply["failed"], reply["notowned"]))
        # Nothing may change any more: the clipboard is checked after a settle.
        time.sleep(SETTLE)
        after = session.helper("latecopyget")
        check.that(after["text"] in (text, expected),
                   what + ": the editor holds its text or its conversion, nothing else "
                   "pasted: %r" % after["text"])
        held = clipboard(session)
        if not check.equal(held[0], WHOSE_CLIPBOARD,
                           what + ": the clipboard holds the user's text, not the late copy"):
            check.log("  the copies (ms after the first Ctrl+C, step, sequence number after "
                      "it, length): %s; the sequence number now %d; the keys (VK, down or up, "
                      "ms): %s; the clipboard's changes (ms): %s" % (
                          after.list("step"), held[1], after["keys"], after["updates"]))
    session.helper("latecopyclose")

    folder = os.path.join(session.work, "change-reader")
    os.makedirs(folder, exist_ok=True)
    session.wine("change-reader", CHANGE_READER_EXE, session.winpath(folder), str(CHANGE_READ_MS))
    check.that(wait_until(lambda: change_reader_state(folder), 30, 0.1),
               "the change reader listens")
    for name, text, selection, expected in LATE_COPIES:
        what = "beside a reader of every change, %s, the paste read 300 ms late" % name
        check.log("- " + what)
        read_before = int(change_reader_state(folder)["asked"])
        session.helper("clipset", WHOSE_CLIPBOARD)
        # The reader's read of the user's text is over before the cycle starts.
        wait_until(lambda: int(change_reader_state(folder)["asked"]) > read_before, 5, 0.05)
        read_before = int(change_reader_state(folder)["asked"])
        reply = session.helper("lateeditor", text, selection[0], selection[1], 300, 1)
        check.equal(reply["foreground"], "1", what + ": the late-reading editor is in front")
        session.key(HOTKEY)
        wait_until(lambda: late_editor(session)["reads"] != "0", CYCLE_LIMIT, 0.05)
        # A cycle may wait up to 2 s after Ctrl+V for the application's read, and a
        # hotkey pressed before it is over is typed into the cycle: the next row starts
        # only once the clipboard has been quiet that long.
        wait_for_quiet_clipboard(session, SETTLE, 0.05)
        reply = late_editor(session)
        check.equal(reply["text"], expected, what + ": the selection was converted, not the "
                    "user's clipboard text pasted")
        check.equal(clipboard(session)[0], WHOSE_CLIPBOARD,
                    what + ": the clipboard holds the user's text again")
        asked = int(change_reader_state(folder)["asked"]) - read_before
        check.that(asked > 0, what + ": the reader asked for the clipboard's text during the "
                   "cycle (%d times)" % asked)
    session.helper("lateclose")
    with open(os.path.join(folder, "stop"), "w"):
        pass
    check.that(proc.poll() is None, "nuvrel.exe goes on running")


GROUPS.append(("whose-answers", group_whose_answers))
