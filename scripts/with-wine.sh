#!/usr/bin/env bash
# Runs a command in a private Wine prefix on a private X display (Xvfb), both torn down
# afterwards, so that Windows programs can use the clipboard and windows; a Windows
# program (*.exe) is run through wine. The prefix and the X server are the end-to-end
# harness's (tests/wine/harness.py), without its desktop and helper. Inside such a
# session (this script is the Windows build's test launcher, which ctest calls under
# it) it only runs the program, in that prefix.
#   scripts/with-wine.sh COMMAND [ARGUMENT...]
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
command=("$@")
if [[ "${1:-}" == *.exe ]]; then command=(wine "$@"); fi
if [ -n "${NUVREL_WINE_SESSION:-}" ]; then exec "${command[@]}"; fi
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
exec python3 "$root/tests/wine/harness.py" run "${command[@]}"
