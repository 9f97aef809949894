"""A private Windows desktop under Wine for end-to-end scenarios.

Every Session owns a private X server (Xvfb, display picked by -displayfd), a private
Wine prefix with a virtual desktop named "shell", the long-lived helper agent
(e2e_helper.exe serve) that keeps the prefix's session alive and acts for the tests,
and whatever programs a scenario starts. Everything it starts is remembered by its
process id and ended in close(); wineserver -k ends what is left of the prefix.

Wine programs never get a pipe: their output goes to log files in the session's
folder (a wineserver started by one of them inherits its standard error, and a pipe
held open by it would hang a reader).
"""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.path.join(ROOT, "build", "windows")
HELPER_EXE = os.path.join(BUILD, "tests", "wine", "e2e_helper.exe")
NUVREL_EXE = os.environ.get("NUVREL_EXE", os.path.join(BUILD, "src", "shell", "nuvrel.exe"))

SCREEN_W, SCREEN_H = 1024, 768
TASKBAR_TOP = SCREEN_H - 20

REGISTRY = r"""Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Wine\Explorer]
"Desktop"="shell"

[HKEY_CURRENT_USER\Software\Wine\Explorer\Desktops]
"shell"="1024x768"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
"""


# Set when the run is being stopped (a signal): every wait gives up at once, so that
# each session goes straight to its clean-up.
STOP = threading.Event()


class HarnessError(Exception):
    pass


def check_stop():
    if STOP.is_set():
        raise HarnessError("stopped")


class HelperError(HarnessError):
    pass


def unescape(text):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            n = text[i + 1]
            i += 2
            if n == "n":
                out.append("\n")
            elif n == "r":
                out.append("\r")
            elif n == "t":
                out.append("\t")
            elif n == "x" and i + 2 <= len(text):
                out.append(chr(int(text[i:i + 2], 16)))
                i += 2
            else:
                out.append(n)
            continue
        out.append(c)
        i += 1
    return "".join(out)


def escape(text):
    out = []
    for c in text:
        if c == "\\":
            out.append("\\\\")
        elif c == "\n":
            out.append("\\n")
        elif c == "\r":
            out.append("\\r")
        elif c == "\t":
            out.append("\\t")
        elif ord(c) < 0x20:
            out.append("\\x%02X" % ord(c))
        else:
            out.append(c)
    return "".join(out)


class Reply(dict):
    """The helper's answer: single values by key, repeated keys as lists (rows)."""

    def __init__(self, lines):
        super().__init__()
        self.rows = {}
        for line in lines:
            key, _, value = line.partition("=")
            fields = [unescape(f) for f in value.split("\t")]
            self.rows.setdefault(key, []).append(fields)
            self[key] = fields[0] if len(fields) == 1 else fields

    def list(self, key):
        return self.rows.get(key, [])


def wait_until(predicate, timeout, interval=0.05, what="condition"):
    """Polls predicate until it returns a true value; returns it, or None on timeout."""
    deadline = time.monotonic() + timeout
    while True:
        check_stop()
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(interval)


class Session:
    def __init__(self, name, keep=False, display=None):
        self.name = name
        self.keep = keep
        self.work = tempfile.mkdtemp(prefix="nuvrel-e2e-%s." % name)
        self.prefix = os.path.join(self.work, "prefix")
        self.tmp = os.path.join(self.work, "tmp")
        self.agent_dir = os.path.join(self.work, "agent")
        self.logs = os.path.join(self.work, "logs")
        for folder in (self.tmp, self.agent_dir, self.logs):
            os.makedirs(folder)
        self.procs = []  # (label, Popen), everything started, ended in close()
        self.xvfb = None
        self.display = display
        self.agent = None
        self.request_no = 0
        self.pending = None
        self.log_no = 0
        # What the session had to do again before its group could run (for the report).
        self.retries = []
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": self.prefix,
            "WINEDEBUG": "-all",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "TMPDIR": self.tmp,  # the wineserver's socket folder lands in our folder
        })
        self.env.pop("WINELOADERNOEXEC", None)

    # ------------------------------------------------------------ processes

    def _logfile(self, label):
        self.log_no += 1
        return os.path.join(self.logs, "%02d-%s.log" % (self.log_no, re.sub(r"\W", "_", label)))

    def spawn(self, label, argv, env=None):
        """Starts a process in the background, output to a log file, never a pipe."""
        log = open(self._logfile(label), "wb")
        proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                env=env or self.env, cwd=self.work, start_new_session=True)
        log.close()
        proc.label = label
        self.procs.append(proc)
        return proc

    def run(self, label, argv, timeout=60):
        """Runs a process to its end (with a timeout), output to a log file."""
        proc = self.spawn(label, argv)
        try:
            return proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self._end(proc)
            raise HarnessError("%s did not end within %s s" % (label, timeout))

    def wine(self, label, *args):
        return self.spawn(label, ["wine"] + list(args))

    @staticmethod
    def _end(proc, grace=3.0):
        if proc.poll() is not None:
            return
        try:
            proc.terminate()
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            proc.kill()
            try:
                proc.wait(timeout=grace)
            except subprocess.TimeoutExpired:
                pass
        except ProcessLookupError:
            pass

    # ------------------------------------------------------------ start-up

    def start(self):
        try:
            if self.display is None:
                self._start_xvfb()
            self.env["DISPLAY"] = self.display
            reg = os.path.join(self.work, "setup.reg")
            with open(reg, "w", encoding="utf-16") as f:
                f.write(REGISTRY.replace("\n", "\r\n"))
            self._make_prefix()
            self.run("regedit", ["wine", "regedit", "/S", reg], timeout=60)
            self.run("wineserver-wait", ["wineserver", "-w"], timeout=60)
            self._start_agent()
            self.wine("explorer", "explorer", "/desktop=shell,%dx%d" % (SCREEN_W, SCREEN_H))
            if not wait_until(lambda: self._has_taskbar(), 30, 0.2):
                raise HarnessError("the virtual desktop's taskbar did not appear")
        except BaseException:
            self.close()
            raise
        return self

    def start_prefix_only(self):
        """Only the X server and a fresh prefix, for a command that needs a Windows
        desktop but none of the harness's programs (see run_command)."""
        try:
            if self.display is None:
                self._start_xvfb()
            self.env["DISPLAY"] = self.display
            self._make_prefix()
        except BaseException:
            self.close()
            raise
        return self

    def _wineboot(self):
        """wineboot -i into the session's prefix: None, or why it failed."""
        try:
            code = self.run("wineboot", ["wineboot", "-i"], timeout=120)
        except HarnessError as exc:
            return str(exc)
        if code == 0:
            return None
        logs = sorted(n for n in os.listdir(self.logs) if "wineboot" in n)
        with open(os.path.join(self.logs, logs[-1]), "rb") as f:
            output = f.read().decode("utf-8", "replace")[-3000:].strip()
        return "exit code %d%s" % (code, (", its output ending:\n" + output) if output else "")

    def _make_prefix(self):
        """A fresh prefix; a wineboot that fails (seen now and then on a loaded machine,
        before any test ran) is tried once more in a fresh prefix, and the session notes
        it in `retries` for the report."""
        why = self._wineboot()
        if why is None:
            return
        # The failed boot's wineserver and its half-made prefix go; the retry starts clean.
        self.run("wineserver-kill", ["wineserver", "-k"], timeout=30)
        shutil.rmtree(self.prefix, ignore_errors=True)
        self.retries.append("wineboot -i failed (%s); retried once in a fresh prefix"
                            % why.replace("\n", " | ")[-300:])
        again = self._wineboot()
        if again is not None:
            raise HarnessError("wineboot -i could not make the prefix %s, twice:\n%s"
                               % (self.prefix, again))

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        log = open(self._logfile("xvfb"), "wb")
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
             "%dx%dx24" % (SCREEN_W, SCREEN_H), "-nolisten", "tcp", "-noreset"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(write_fd,),
            start_new_session=True)
        log.close()
        os.close(write_fd)
        data = b""
        deadline = time.monotonic() + 30
        while not data.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_fd], [], [], 0.5)
            if ready:
                chunk = os.read(read_fd, 64)
                if not chunk:
                    break
                data += chunk
        os.close(read_fd)
        if not data.strip():
            raise HarnessError("Xvfb did not report a display")
        self.display = ":" + data.decode().strip()

    def _start_agent(self):
        if not os.path.exists(HELPER_EXE):
            raise HarnessError("helper not built: %s" % HELPER_EXE)
        self.agent = self.wine("agent", HELPER_EXE, "serve", self.winpath(self.agent_dir))
        ready = os.path.join(self.agent_dir, "ready")
        if not wait_until(lambda: os.path.exists(ready), 60, 0.05):
            raise HarnessError("the helper agent did not start")

    def _has_taskbar(self):
        for row in self.helper("windows").list("window"):
            if row[2] == "Shell_TrayWnd" and row[4] == "1":
                return True
        return False

    @staticmethod
    def winpath(path):
        return "Z:" + path.replace("/", "\\")

    # ------------------------------------------------------------ helper agent

    def helper(self, command, *args, timeout=15.0, check=True):
        """Runs one helper command and returns its Reply."""
        return self.helper_wait(self.helper_send(command, *args), timeout, check)

    def helper_send(self, command, *args):
        """Hands a command to the agent without waiting; returns its number."""
        if self.agent is None or self.agent.poll() is not None:
            raise HarnessError("the helper agent is not running")
        self.request_no += 1
        n = self.request_no
        body = "\n".join([command] + [escape(str(a)) for a in args]) + "\n"
        path = os.path.join(self.agent_dir, "%d.req" % n)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            f.write(body)
        os.rename(path + ".tmp", path)
        self.pending = (n, command)
        return n

    def helper_wait(self, n, timeout=15.0, check=True):
        command = self.pending[1] if self.pending and self.pending[0] == n else "#%d" % n
        resp = os.path.join(self.agent_dir, "%d.resp" % n)
        deadline = time.monotonic() + timeout
        while not os.path.exists(resp):
            check_stop()
            if time.monotonic() >= deadline:
                raise HarnessError("helper: no answer to %r within %s s" % (command, timeout))
            if self.agent.poll() is not None:
                raise HarnessError("helper agent ended (exit %s)" % self.agent.returncode)
            time.sleep(0.003)
        with open(resp, encoding="utf-8") as f:
            lines = f.read().split("\n")
        os.unlink(resp)
        reply = Reply([l for l in lines[1:] if l])
        reply.ok = lines[0] == "ok"
        reply.error = unescape(lines[0][6:]) if not reply.ok else ""
        if check and not reply.ok:
            raise HelperError("%s: %s" % (command, reply.error))
        return reply

    # ------------------------------------------------------------ conveniences

    def start_notepad(self):
        self.wine("notepad", "notepad")
        reply = self.helper("notepad", 20000, timeout=30)
        return reply

    def start_nuvrel(self, label="nuvrel"):
        if not os.path.exists(NUVREL_EXE):
            raise HarnessError("nuvrel.exe not built: %s" % NUVREL_EXE)
        return self.wine(label, NUVREL_EXE)

    def nuvrel_windows(self):
        return self.helper("nuvrel")

    def boxes(self):
        return [dict(hwnd=r[0], pid=int(r[1]), caption=r[2], text=r[3], buttons=r[4],
                     rect=[int(v) for v in r[5].split(",")], style=int(r[6]))
                for r in self.helper("boxes").list("box")]

    def tips(self):
        """Tooltip windows and their tools (text, rectangle)."""
        reply = self.helper("tips")
        windows = [dict(hwnd=r[0], pid=int(r[1]), visible=r[2] == "1", balloon=r[3] == "1",
                        count=int(r[4]), rect=[int(v) for v in r[5].split(",")])
                   for r in reply.list("tipwindow")]
        tools = [dict(window=r[0], hwnd=r[1], id=r[2], text=r[3],
                      rect=[int(v) for v in r[4].split(",")]) for r in reply.list("tool")]
        for w in windows:
            w["tools"] = [t for t in tools if t["window"] == w["hwnd"]]
            w["texts"] = [t["text"] for t in w["tools"]]
        return windows

    def key(self, *keys):
        subprocess.run(["xdotool", "key"] + list(keys), env=self.env, timeout=20, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + list(args), env=self.env, timeout=20, check=True,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)

    def screenshot(self, path, crop=None):
        """The whole screen (or the part crop="WxH+X+Y" of it) saved to path."""
        target = "ppm:" + path if path.endswith(".ppm") else path
        part = ["-crop", crop, "+repage"] if crop else []
        subprocess.run(["import", "-window", "root", "-depth", "8"] + part + [target],
                       env=self.env, timeout=60,
                       check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        return path

    def grab(self):
        """The whole screen as an Image (read from a PPM file)."""
        path = os.path.join(self.work, "grab.ppm")
        self.screenshot(path)
        return Image.load_ppm(path)

    # ------------------------------------------------------------ teardown

    def close(self):
        if self.agent is not None and self.agent.poll() is None:
            try:
                self.helper("quit", timeout=3)
            except HarnessError:
                pass
        for proc in reversed(self.procs):
            self._end(proc)
        if os.path.isdir(self.prefix):
            try:
                subprocess.run(["wineserver", "-k"], env=self.env, timeout=20,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                pass
        if self.xvfb is not None:
            self._end(self.xvfb)
            self.xvfb = None
        if not self.keep:
            shutil.rmtree(self.work, ignore_errors=True)

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.close()
        return False


class Image:
    """A 24-bit RGB picture; enough to compare parts of two screenshots."""

    def __init__(self, width, height, data):
        self.width, self.height, self.data = width, height, data

    @staticmethod
    def load_ppm(path):
        with open(path, "rb") as f:
            raw = f.read()
        # P6 <w> <h> <max>\n<data>
        fields = []
        pos = 0
        while len(fields) < 4:
            while raw[pos:pos + 1].isspace():
                pos += 1
            if raw[pos:pos + 1] == b"#":
                pos = raw.index(b"\n", pos) + 1
                continue
            end = pos
            while not raw[end:end + 1].isspace():
                end += 1
            fields.append(raw[pos:end])
            pos = end
        if fields[0] != b"P6" or fields[3] != b"255":
            raise HarnessError("unexpected screenshot format")
        width, height = int(fields[1]), int(fields[2])
        return Image(width, height, raw[pos + 1:pos + 1 + width * height * 3])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def diff_box(self, other, x0, y0, x1, y1):
        """Bounding box [x0, y0, x1, y1) of the pixels that differ inside a region."""
        found = None
        for y in range(y0, y1):
            row = y * self.width * 3
            a = self.data[row + x0 * 3:row + x1 * 3]
            b = other.data[row + x0 * 3:row + x1 * 3]
            if a == b:
                continue
            for x in range(x0, x1):
                i = (x - x0) * 3
                if a[i:i + 3] != b[i:i + 3]:
                    if found is None:
                        found = [x, y, x + 1, y + 1]
                    else:
                        found[0] = min(found[0], x)
                        found[1] = min(found[1], y)
                        found[2] = max(found[2], x + 1)
                        found[3] = max(found[3], y + 1)
        return found


def run_command(argv):
    """Runs a command to its end in a private prefix on a private X server, both
    removed afterwards, and returns its exit code. The command inherits this process's
    input and output; NUVREL_WINE_SESSION tells scripts/with-wine.sh inside it that
    the prefix is there."""
    def stop(signum, frame):
        raise KeyboardInterrupt("signal %d" % signum)
    signal.signal(signal.SIGTERM, stop)
    session = Session("command")
    try:
        session.start_prefix_only()
        env = dict(session.env, NUVREL_WINE_SESSION=session.work)
        return subprocess.run(argv, env=env).returncode
    except HarnessError as error:
        print("harness: %s" % error, file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
    finally:
        session.close()


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[1] != "run":
        sys.exit("usage: harness.py run COMMAND [ARGUMENT...]")
    sys.exit(run_command(sys.argv[2:]))
