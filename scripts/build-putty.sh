#!/usr/bin/env bash
# Builds PuTTY's putty.exe from Debian's `putty` source package with MinGW-w64, as a real
# terminal for the end-to-end suite to drive, and prints its path. The build is cached
# under build/putty/<source version>/, so it runs once per version.
#
# The source comes through apt from the machine's own Debian suites (a deb-src entry is
# added for them, once). apt checks the .dsc against the signed archive index; the
# tarballs are checked here against the .dsc's SHA-256 sums, since `apt-get source` stops
# before doing so: the archive lacks the .orig.tar.gz.asc that the .dsc lists.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

say() { printf '%s\n' "$*" >&2; }

# ---- a deb-src entry for this machine's Debian suites ---------------------------------
codename=$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")
[[ "$codename" =~ ^[a-z]+$ ]] || { say "build-putty: not a Debian release: '$codename'"; exit 1; }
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
  say "build-putty: adding $sources"
  printf '%s\n' "$wanted" | as_root tee "$sources" >/dev/null
  as_root apt-get update -qq
elif ! apt-cache showsrc putty >/dev/null 2>&1; then
  as_root apt-get update -qq
fi

# ---- the candidate source version, and the cache ------------------------------------
# apt-get source --print-uris: 'URI' file size SHA256:hash, one line a file.
uris=$(apt-get source --print-uris -qq putty)
dsc_line=$(grep -E "^'[^']+' putty_[^ ]+\.dsc " <<<"$uris" | head -n 1)
[ -n "$dsc_line" ] || { say "build-putty: apt names no putty .dsc"; exit 1; }
dsc=$(awk '{print $2}' <<<"$dsc_line")
dsc_sha=$(awk '{print $4}' <<<"$dsc_line")
version=${dsc#putty_}
version=${version%.dsc}
[[ "$version" =~ ^[A-Za-z0-9.+~-]+$ ]] || { say "build-putty: odd version '$version'"; exit 1; }
cache=$BUILD/putty/$version
if [ -f "$cache/putty.exe" ]; then
  printf '%s\n' "$cache/putty.exe"
  exit 0
fi

work=$BUILD/putty/work-$version
rm -rf "$work"
mkdir -p "$work/download"
say "build-putty: PuTTY $version from Debian's source package"
(cd "$work/download" && apt-get source --download-only -qq putty >/dev/null 2>&1) || true

# ---- check the files: the .dsc against apt's index, the tarballs against the .dsc ----
check() {  # file, expected "SHA256:hex" or hex
  local file=$1 expected=${2#SHA256:} actual
  [ -f "$work/download/$file" ] || { say "build-putty: $file was not downloaded"; exit 1; }
  actual=$(sha256sum "$work/download/$file" | awk '{print $1}')
  [ "$actual" = "$expected" ] || { say "build-putty: $file: SHA-256 $actual, expected $expected"; exit 1; }
}
[[ "$dsc_sha" == SHA256:* ]] || { say "build-putty: apt gives no SHA-256 for $dsc"; exit 1; }
check "$dsc" "$dsc_sha"
# The .dsc's Checksums-Sha256 field: " hash size file" lines.
sums=$(awk '/^Checksums-Sha256:/{on=1; next} /^[^ ]/{on=0} on{print $1, $3}' "$work/download/$dsc")
orig=$(awk '$2 ~ /\.orig\.tar\.gz$/ {print $2}' <<<"$sums")
debian=$(awk '$2 ~ /\.debian\.tar\.xz$/ {print $2}' <<<"$sums")
[ -n "$orig" ] && [ -n "$debian" ] || { say "build-putty: the .dsc lists no tarballs"; exit 1; }
for file in "$orig" "$debian"; do
  [[ "$file" =~ ^[A-Za-z0-9.+~_-]+$ ]] || { say "build-putty: odd file name '$file'"; exit 1; }
  check "$file" "$(awk -v f="$file" '$2 == f {print $1}' <<<"$sums")"
done

# ---- unpack, patch, build -----------------------------------------------------------
mkdir -p "$work/source"
tar -xzf "$work/download/$orig" -C "$work/source" --strip-components=1
tar -xJf "$work/download/$debian" -C "$work/source"
if [ -f "$work/source/debian/patches/series" ]; then
  while read -r patch_name _; do
    case "$patch_name" in '' | '#'*) continue ;; esac
    patch -s -p1 -d "$work/source" <"$work/source/debian/patches/$patch_name"
  done <"$work/source/debian/patches/series"
fi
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
