#!/usr/bin/env bash
# Builds SciTE for Windows from Debian's `scite` source package (SciTE with the Scintilla
# editor component and Lexilla) with MinGW-w64, as a real editor whose word keys stop at
# punctuation for the end-to-end suite to drive, and prints its path. The build is cached
# under build/scite/<source version>/, so it runs once per version; the source comes and
# is checked as debian-source.sh says.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
source "$(dirname "${BASH_SOURCE[0]}")/debian-source.sh"

fetch_debian_source build-scite scite SciTE.exe 0

# ---- build --------------------------------------------------------------------------
# SciTE's own makefiles for MinGW: Scintilla and Lexilla as static libraries, then the
# single executable with both linked in (Sc1.exe), which its makefile links statically: a
# Wine prefix has no libstdc++ or libwinpthread DLLs. Named SciTE.exe in the cache. Debian's
# patch for reproducible builds wants the build date from the build (as its rules give it).
build_date=$(date --utc "+%b %d %Y")
cross=(CXX=x86_64-w64-mingw32-g++-posix CC=x86_64-w64-mingw32-gcc-posix AR=x86_64-w64-mingw32-ar
  RANLIB=x86_64-w64-mingw32-ranlib WINDRES=x86_64-w64-mingw32-windres CLANG= DEBUG=
  "CPPFLAGS=-DBUILD_DATE=\"\\\"$build_date\\\"\"")
{
  make -C "$work/source/scintilla/win32" -j "$JOBS" "${cross[@]}" ../bin/libscintilla.a &&
    make -C "$work/source/lexilla/src" -j "$JOBS" "${cross[@]}" ../bin/liblexilla.a &&
    make -C "$work/source/scite/win32" -j "$JOBS" "${cross[@]}" ../bin/Sc1.exe
} >"$work/build.log" 2>&1 || { say "build-scite: build failed, see $work/build.log"; exit 1; }
mkdir -p "$cache"
cp "$work/source/scite/bin/Sc1.exe" "$cache/SciTE.exe.part"
mv "$cache/SciTE.exe.part" "$cache/SciTE.exe"
rm -rf "$work"
say "build-scite: built $cache/SciTE.exe"
printf '%s\n' "$cache/SciTE.exe"
