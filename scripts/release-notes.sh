#!/usr/bin/env bash
# Prints the section of CHANGELOG.md for the project's version (or the one given), the
# notes of that version's release; fails when there is none.
#   scripts/release-notes.sh [VERSION]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
version=${1:-$(sed -n 's/^project(nuvrel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")}
notes=$(awk -v heading="## $version" '
  $0 == heading { found = 1; next }
  found && /^## / { exit }
  found { print }' "$root/CHANGELOG.md" | sed -e '/./,$!d')
if [ -z "$notes" ]; then
  printf 'release-notes: CHANGELOG.md has no section "## %s"\n' "$version" >&2
  exit 1
fi
printf '%s\n' "$notes"
