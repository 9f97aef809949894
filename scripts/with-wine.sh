#!/usr/bin/env bash
# Runs a command in a private Wine prefix on a private X display (Xvfb), both torn down
# afterwards, so that Windows programs can use the clipboard and windows; a Windows
# program (*.exe) is run through wine. Inside such a session (it is the Windows build's
# test launcher, which ctest calls under it) it only runs the program, in that prefix.
#   scripts/with-wine.sh COMMAND [ARGUMENT...]
set -euo pipefail
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
command=("$@")
if [[ "${1:-}" == *.exe ]]; then command=(wine "$@"); fi
if [ -n "${NUVREL_WINE_SESSION:-}" ]; then exec "${command[@]}"; fi

fail() {
  printf 'with-wine: %s\n' "$*" >&2
  exit 1
}
work=$(mktemp -d "${TMPDIR:-/tmp}/nuvrel-wine.XXXXXX")
export WINEPREFIX=$work/prefix NUVREL_WINE_SESSION=$work
xvfb_pid=
cleanup() {
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; fail "Xvfb reported no display"; }
export DISPLAY=:$(head -n1 "$work/display")
wineboot -i >"$work/wineboot.log" 2>&1 ||
  { cat "$work/wineboot.log" >&2; fail "wineboot -i could not make the prefix $WINEPREFIX"; }
"${command[@]}"
