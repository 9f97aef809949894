#!/usr/bin/env bash
# Sourced by the scripts that build a real Windows program of others for the end-to-end
# suite from a Debian source package (build-putty.sh, build-scite.sh).
#
# fetch_debian_source TOOL PACKAGE EXE STRIP: the source of PACKAGE comes through apt from
# the machine's own Debian suites (a deb-src entry is added for them, once). apt checks the
# .dsc against the signed archive index; the tarballs are checked here against the .dsc's
# SHA-256 sums, since `apt-get source` stops before doing so: the archive lacks the
# .orig.tar.gz.asc that the .dsc lists. When build/PACKAGE/<version>/EXE is there already,
# it prints its path and ends the script. Otherwise it unpacks the source into
# $work/source (the .orig tarball with STRIP leading folders cut off), applies Debian's
# patches in order, and leaves $version, $cache and $work set for the build.
say() { printf '%s\n' "$*" >&2; }

fetch_debian_source() {
  local tool=$1 package=$2 exe=$3 strip=$4

  # ---- a deb-src entry for this machine's Debian suites ---------------------------------
  codename=$(. /etc/os-release && printf '%s' "${VERSION_CODENAME:-}")
  [[ "$codename" =~ ^[a-z]+$ ]] || { say "$tool: not a Debian release: '$codename'"; exit 1; }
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
    say "$tool: adding $sources"
    printf '%s\n' "$wanted" | as_root tee "$sources" >/dev/null
    as_root apt-get update -qq
  elif ! apt-cache showsrc "$package" >/dev/null 2>&1; then
    as_root apt-get update -qq
  fi

  # ---- the candidate source version, and the cache ------------------------------------
  # apt-get source --print-uris: 'URI' file size SHA256:hash, one line a file.
  uris=$(apt-get source --print-uris -qq "$package")
  dsc_line=$(grep -E "^'[^']+' ${package}_[^ ]+\.dsc " <<<"$uris" | head -n 1)
  [ -n "$dsc_line" ] || { say "$tool: apt names no $package .dsc"; exit 1; }
  dsc=$(awk '{print $2}' <<<"$dsc_line")
  dsc_sha=$(awk '{print $4}' <<<"$dsc_line")
  version=${dsc#${package}_}
  version=${version%.dsc}
  [[ "$version" =~ ^[A-Za-z0-9.+~-]+$ ]] || { say "$tool: odd version '$version'"; exit 1; }
  cache=$BUILD/$package/$version
  if [ -f "$cache/$exe" ]; then
    printf '%s\n' "$cache/$exe"
    exit 0
  fi

  work=$BUILD/$package/work-$version
  rm -rf "$work"
  mkdir -p "$work/download"
  say "$tool: $package $version from Debian's source package"
  (cd "$work/download" && apt-get source --download-only -qq "$package" >/dev/null 2>&1) || true

  # ---- check the files: the .dsc against apt's index, the tarballs against the .dsc ----
  check() {  # file, expected "SHA256:hex" or hex
    local file=$1 expected=${2#SHA256:} actual
    [ -f "$work/download/$file" ] || { say "$tool: $file was not downloaded"; exit 1; }
    actual=$(sha256sum "$work/download/$file" | awk '{print $1}')
    [ "$actual" = "$expected" ] || { say "$tool: $file: SHA-256 $actual, expected $expected"; exit 1; }
  }
  [[ "$dsc_sha" == SHA256:* ]] || { say "$tool: apt gives no SHA-256 for $dsc"; exit 1; }
  check "$dsc" "$dsc_sha"
  # The .dsc's Checksums-Sha256 field: " hash size file" lines.
  sums=$(awk '/^Checksums-Sha256:/{on=1; next} /^[^ ]/{on=0} on{print $1, $3}' "$work/download/$dsc")
  orig=$(awk '$2 ~ /\.orig\.tar\.gz$/ {print $2}' <<<"$sums")
  debian=$(awk '$2 ~ /\.debian\.tar\.xz$/ {print $2}' <<<"$sums")
  [ -n "$orig" ] && [ -n "$debian" ] || { say "$tool: the .dsc lists no tarballs"; exit 1; }
  for file in "$orig" "$debian"; do
    [[ "$file" =~ ^[A-Za-z0-9.+~_-]+$ ]] || { say "$tool: odd file name '$file'"; exit 1; }
    check "$file" "$(awk -v f="$file" '$2 == f {print $1}' <<<"$sums")"
  done

  # ---- unpack and patch ---------------------------------------------------------------
  mkdir -p "$work/source"
  tar -xzf "$work/download/$orig" -C "$work/source" --strip-components="$strip"
  tar -xJf "$work/download/$debian" -C "$work/source"
  if [ -f "$work/source/debian/patches/series" ]; then
    while read -r patch_name _; do
      case "$patch_name" in '' | '#'*) continue ;; esac
      patch -s -p1 -d "$work/source" <"$work/source/debian/patches/$patch_name"
    done <"$work/source/debian/patches/series"
  fi
}
