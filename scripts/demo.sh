#!/usr/bin/env bash
# Shows Nuvrel's main job under Wine: notepad holds "akuo" (the keys of the Hebrew word
# shalom typed with the English layout on), Alt+Shift+H is pressed, and the text before
# and after is printed, with screenshots saved to the paths it prints. Uses $DISPLAY when
# set (and then waits for Enter, so that you can try the hotkey yourself), otherwise a
# private X server. Every process it starts is ended before it returns.
#   scripts/demo.sh [--no-wait] [--out DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
printf '\n== demo: Nuvrel under Wine\n'
exec python3 "$root/tests/wine/demo.py" "$@"
