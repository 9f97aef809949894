#!/usr/bin/env bash
# Figures of nuvrel.exe under Wine (printed, never asserted): the conversion cycle's
# wall time on both paths beside the sum of its fixed waits, the time to a key typed on
# after the hotkey, the time from a late reader's read to the clipboard put back, the
# processor time used over 30 s of idling, the peak memory and the size of the exe. The
# chord as a hand presses it, H held 150 ms (--hold MS; 0: let go at once, with xdotool's
# --chord-delay MS between its key events). With --base, another build (main's) beside
# this one in the same run: each path's time to the converted text and to the clipboard
# put back, and the time each step of the cycle took.
#   scripts/e2e-bench.sh [--cycles N] [--idle SECONDS] [--hold MS] [--chord-delay MS]
#                        [--base OTHER_NUVREL_EXE [--word-path-only | --steps-only]]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ ! -f "$root/build/windows/tests/wine/e2e_helper.exe" ]; then
  cmake --build "$root/build/windows" --target e2e_helper >/dev/null
fi
exec timeout --signal=TERM --kill-after=30 900 python3 "$root/tests/wine/bench.py" "$@"
