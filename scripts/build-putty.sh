#!/usr/bin/env bash
# Builds PuTTY's putty.exe from Debian's `putty` source package with MinGW-w64, as a real
# terminal for the end-to-end suite to drive, and prints its path. The build is cached
# under build/putty/<source version>/, so it runs once per version; the source comes and
# is checked as debian-source.sh says.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"

fetch_debian_source build-putty putty putty.exe 1

# ---- build --------------------------------------------------------------------------
# Linked statically: a Wine prefix has no libwinpthread-1.dll.
cmake -S "$work/source" -B "$work/build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$work/source/cmake/toolchain-mingw.cmake" \
  -DCMAKE_EXE_LINKER_FLAGS=-static >"$work/configure.log" 2>&1 ||
  { say "build-putty: configure failed, see $work/configure.log"; exit 1; }
cmake --build "$work/build" --target putty -j "$JOBS" >"$work/build.log" 2>&1 ||
  { say "build-putty: build failed, see $work/build.log"; exit 1; }
mkdir -p "$cache"
cp "$work/build/putty.exe" "$cache/putty.exe.part"
mv "$cache/putty.exe.part" "$cache/putty.exe"
rm -rf "$work"
say "build-putty: built $cache/putty.exe"
printf '%s\n' "$cache/putty.exe"
