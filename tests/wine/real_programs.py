"""Real programs of others for the end-to-end suite: PuTTY built from Debian's source
package (scripts/build-putty.sh, cached under build/putty/), and a loopback listener
for it to connect to, which records every byte it is sent; SciTE, whose editor is
Scintilla's, built from Debian's `scite` source package (scripts/build-scite.sh, cached
under build/scite/).
"""

import os
import socket
import subprocess
import threading
import time

from harness import ROOT, HarnessError

BUILD_PUTTY = os.path.join(ROOT, "scripts", "build-putty.sh")
BUILD_SCITE = os.path.join(ROOT, "scripts", "build-scite.sh")
# The first build downloads the source and compiles it in about a minute or two.
BUILD_LIMIT = 900

# PuTTY asks for local echo and local line editing on a raw connection, which would hold
# every key back until Enter; 1 forces both off.
PUTTY_DEFAULTS = r"HKCU\Software\SimonTatham\PuTTY\Sessions\Default%20Settings"


def built_exe(script, what, log_path):
    """The path that a build script prints last, once it has built (or found) the program."""
    with open(log_path, "wb") as log:
        try:
            done = subprocess.run(["bash", script], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=log, timeout=BUILD_LIMIT)
        except subprocess.TimeoutExpired:
            raise HarnessError("building %s took over %d s (log %s)" % (what, BUILD_LIMIT,
                                                                       log_path))
    path = done.stdout.decode("utf-8", "replace").strip().split("\n")[-1]
    if done.returncode != 0 or not os.path.isfile(path):
        raise HarnessError("building %s failed (exit %d, log %s)" % (what, done.returncode,
                                                                    log_path))
    return path


def putty_exe(log_path):
    """The path of putty.exe, built once per source version."""
    return built_exe(BUILD_PUTTY, "PuTTY", log_path)


def scite_exe(log_path):
    """The path of SciTE.exe, built once per source version (about three minutes)."""
    return built_exe(BUILD_SCITE, "SciTE", log_path)


class LoopbackListener:
    """Accepts one connection on 127.0.0.1 (a free port) and records what arrives.

    Bounded: it gives up accepting after `limit` seconds and stops reading `limit`
    seconds after it started; close() ends it at once. Nothing is ever sent back.
    """

    def __init__(self, limit=120.0):
        self.limit = limit
        self.received = bytearray()
        self.connected = threading.Event()
        self._lock = threading.Lock()
        self._stop = threading.Event()
        self._server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._server.bind(("127.0.0.1", 0))
        self._server.listen(1)
        self._server.settimeout(0.2)
        self.port = self._server.getsockname()[1]
        self._thread = threading.Thread(target=self._serve, name="listener", daemon=True)
        self._thread.start()

    def _serve(self):
        deadline = time.monotonic() + self.limit
        connection = None
        try:
            while connection is None and not self._stop.is_set() and \
                    time.monotonic() < deadline:
                try:
                    connection, _ = self._server.accept()
                except socket.timeout:
                    continue
            if connection is None:
                return
            connection.settimeout(0.2)
            self.connected.set()
            while not self._stop.is_set() and time.monotonic() < deadline:
                try:
                    data = connection.recv(4096)
                except socket.timeout:
                    continue
                if not data:
                    break
                with self._lock:
                    self.received.extend(data)
        except OSError:
            pass
        finally:
            if connection is not None:
                connection.close()

    def bytes(self):
        with self._lock:
            return bytes(self.received)

    def close(self):
        self._stop.set()
        self._thread.join(timeout=5)
        self._server.close()
