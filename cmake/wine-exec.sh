#!/usr/bin/env bash
# Runs a Windows program under Wine quietly, in $WINEPREFIX (set by the test script).
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
