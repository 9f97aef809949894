#!/usr/bin/env bash
# End-to-end suite: nuvrel.exe under Wine with notepad, each group of scenarios in a
# private Wine prefix on a private X server. Exits non-zero if any scenario fails.
#   tests/wine/run.sh [--jobs N] [--pictures DIR] [GROUP...]
# NUVREL_EXE=<path> runs the scenarios against another build (for instance the
# harness's own stand-in, build/windows/tests/wine/e2e_standin.exe).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# The helper and the change reader are part of the Windows tree (scripts/setup.sh
# --build-only builds them).
{ [ -f "$root/build/windows/tests/wine/e2e_helper.exe" ] &&
  [ -f "$root/build/windows/tests/wine/e2e_change_reader.exe" ]; } ||
  cmake --build "$root/build/windows" --target e2e_helper e2e_change_reader >/dev/null
# The whole suite takes a few minutes; the limit only guards against a hang.
exec timeout --signal=TERM --kill-after=30 1500 python3 "$here/run.py" "$@"
