#!/usr/bin/env bash
# Builds SciTE for Windows from Debian's `scite` source package (SciTE with the Scintilla
# editor component and Lexilla) with MinGW-w64, as a real editor whose word keys stop at
# punctuation for the end-to-end suite to drive, and prints its path. The build is cached
# under build/scite/<source version>/, so it runs once per version.
#
# The source comes through apt from the machine's own Debian suites (a deb-src entry is
# added for them, once, as scripts/build-putty.sh does). apt checks the .dsc against the
# signed archive index; the tarballs are checked here against the .dsc's SHA-256 sums.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

say() { printf '%s\n' "$*" >&2; }

# ---- a deb-src entry for this machine's Debian suites ---------------------------------
codename=$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")
[[ "$codename" =~ ^[a-z]+$ ]] || { say "build-scite: not a Debian release: '$codename'"; exit 1; }
sources=/etc/apt/sources.list.d/nuvrel-deb-src.sources
wanted="Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $codename $codename-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: $codename-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg"
if [ ! -f "$sources" ] || [ "$(cat "$sources")" != "$wanted" ]; then
  say "build-scite: adding $sources"
  printf '%s\n' "$wanted" | as_root tee "$sources" >/dev/null
  as_root apt-get update -qq
elif ! apt-cache showsrc scite >/dev/null 2>&1; then
  as_root apt-get update -qq
fi

# ---- the candidate source version, and the cache ------------------------------------
# apt-get source --print-uris: 'URI' file size SHA256:hash, one line a file.
uris=$(apt-get source --print-uris -qq scite)
dsc_line=$(grep -E "^'[^']+' scite_[^ ]+\.dsc " <<<"$uris" | head -n 1)
[ -n "$dsc_line" ] || { say "build-scite: apt names no scite .dsc"; exit 1; }
dsc=$(awk '{print $2}' <<<"$dsc_line")
dsc_sha=$(awk '{print $4}' <<<"$dsc_line")
version=${dsc#scite_}
version=${version%.dsc}
[[ "$version" =~ ^[A-Za-z0-9.+~-]+$ ]] || { say "build-scite: odd version '$version'"; exit 1; }
cache=$BUILD/scite/$version
if [ -f "$cache/SciTE.exe" ]; then
  printf '%s\n' "$cache/SciTE.exe"
  exit 0
fi

work=$BUILD/scite/work-$version
rm -rf "$work"
mkdir -p "$work/download"
say "build-scite: SciTE $version from Debian's source package"
(cd "$work/download" && apt-get source --download-only -qq scite >/dev/null 2>&1) || true

# ---- check the files: the .dsc against apt's index, the tarballs against the .dsc ----
check() {  # file, expected "SHA256:hex" or hex
  local file=$1 expected=${2#SHA256:} actual
  [ -f "$work/download/$file" ] || { say "build-scite: $file was not downloaded"; exit 1; }
  actual=$(sha256sum "$work/download/$file" | awk '{print $1}')
  [ "$actual" = "$expected" ] || { say "build-scite: $file: SHA-256 $actual, expected $expected"; exit 1; }
}
[[ "$dsc_sha" == SHA256:* ]] || { say "build-scite: apt gives no SHA-256 for $dsc"; exit 1; }
check "$dsc" "$dsc_sha"
# The .dsc's Checksums-Sha256 field: " hash size file" lines.
sums=$(awk '/^Checksums-Sha256:/{on=1; next} /^[^ ]/{on=0} on{print $1, $3}' "$work/download/$dsc")
orig=$(awk '$2 ~ /\.orig\.tar\.gz$/ {print $2}' <<<"$sums")
debian=$(awk '$2 ~ /\.debian\.tar\.xz$/ {print $2}' <<<"$sums")
[ -n "$orig" ] && [ -n "$debian" ] || { say "build-scite: the .dsc lists no tarballs"; exit 1; }
for file in "$orig" "$debian"; do
  [[ "$file" =~ ^[A-Za-z0-9.+~_-]+$ ]] || { say "build-scite: odd file name '$file'"; exit 1; }
  check "$file" "$(awk -v f="$file" '$2 == f {print $1}' <<<"$sums")"
done

# ---- unpack, patch, build -----------------------------------------------------------
mkdir -p "$work/source"
tar -xzf "$work/download/$orig" -C "$work/source"
tar -xJf "$work/download/$debian" -C "$work/source"
if [ -f "$work/source/debian/patches/series" ]; then
  while read -r patch_name _; do
    case "$patch_name" in '' | '#'*) continue ;; esac
    patch -s -p1 -d "$work/source" <"$work/source/debian/patches/$patch_name"
  done <"$work/source/debian/patches/series"
fi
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
