#!/usr/bin/env python3
"""Runs the end-to-end groups of scenarios.py, several at a time, and reports."""

import argparse
import concurrent.futures
import os
import signal
import sys
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import harness  # noqa: E402
import scenarios  # noqa: E402

_print_lock = threading.Lock()


def run_group(name, function, pictures, keep):
    lines = []
    started = time.monotonic()
    check = scenarios.Checks(lines.append)
    error = None
    session = harness.Session(name, keep=keep)
    try:
        session.start()
        lines.append("  (display %s, prefix %s)" % (session.display, session.prefix))
        function(session, check, pictures)
    except Exception as exc:  # a broken step ends the group; it counts as a failure
        error = "%s: %s" % (type(exc).__name__, exc)
        lines.append("  ERROR " + error)
        lines.extend("    " + l for l in traceback.format_exc().rstrip().split("\n")[-6:])
    finally:
        session.close()
    lines[:0] = ["  (%s)" % retry for retry in session.retries]
    failed = bool(check.failures) or error is not None or check.count == 0
    elapsed = time.monotonic() - started
    with _print_lock:
        print("[%s] %s (%d checks, %.1f s)" % ("FAIL" if failed else "pass", name, check.count,
                                              elapsed))
        for line in lines:
            print(line)
        sys.stdout.flush()
    return name, failed, elapsed, bool(session.retries)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("E2E_JOBS", "3")))
    parser.add_argument("--pictures", help="save the screenshots into this folder")
    parser.add_argument("--keep", action="store_true", help="keep the sessions' folders")
    parser.add_argument("groups", nargs="*", help="names of groups to run (default: all)")
    args = parser.parse_args()

    def stop(signum, frame):
        raise KeyboardInterrupt("signal %d" % signum)
    signal.signal(signal.SIGTERM, stop)

    chosen = [(n, f) for n, f in scenarios.GROUPS if not args.groups or n in args.groups]
    if not chosen:
        print("no such group; groups: " + ", ".join(n for n, _ in scenarios.GROUPS))
        return 2
    for path in (harness.HELPER_EXE, harness.NUVREL_EXE):
        if not os.path.exists(path):
            print("missing: " + path)
            return 1
    if args.pictures:
        os.makedirs(args.pictures, exist_ok=True)
    print("end-to-end: %d groups, %d at a time, program %s" % (
        len(chosen), args.jobs, os.path.relpath(harness.NUVREL_EXE, harness.ROOT)))
    started = time.monotonic()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        futures = [pool.submit(run_group, n, f, args.pictures, args.keep) for n, f in chosen]
        try:
            results = [f.result() for f in futures]
        except KeyboardInterrupt:
            # Every session's waits give up now; the pool's exit waits for the clean-ups.
            harness.STOP.set()
            print("end-to-end: stopped, cleaning up")
            return 1
    failed = [n for n, bad, _, _ in results if bad]
    retried = [n for n, _, _, again in results if again]
    print("end-to-end: %d groups, %d failed%s%s, %.1f s" % (
        len(results), len(failed), (" (" + ", ".join(failed) + ")") if failed else "",
        ("; a step of the harness retried in " + ", ".join(retried)) if retried else "",
        time.monotonic() - started))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
