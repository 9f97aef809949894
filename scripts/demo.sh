#!/usr/bin/env bash
# Shows Nuvrel's main job under Wine: notepad holds "akuo" (the keys of the Hebrew word
# shalom typed with the English layout on), Alt+Shift+H is pressed, and the text before
# and after is printed, with screenshots saved to the paths it prints. Uses $DISPLAY when
# set (and then waits for Enter, so that you can try the hotkey yourself), otherwise a
# private X server. Every process it starts is ended before it returns.
#   scripts/demo.sh [--no-wait] [--out DIR]
# With --animation, the same on a private X server with "akuo" typed key by key, a
# screenshot at each step, and the README's animated picture made from them with
# ImageMagick (docs/demo.gif unless FILE is given; the same screenshots give the same
# bytes):
#   scripts/demo.sh --animation [FILE]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [[ ${1:-} == --animation ]]; then
  shift
  printf '\n== demo: the animated picture, under Wine\n'
  exec python3 "$root/scripts/demo-animation.py" "$@"
fi
printf '\n== demo: Nuvrel under Wine\n'
exec python3 "$root/tests/wine/demo.py" "$@"
