#!/usr/bin/env bash
# Makes the release package in dist/: the program's zip (nuvrel.exe, the user guide in
# Hebrew and in English, the license, the third-party notices), nuvrel.exe alone with
# its notices, the check kit's zip for real Windows, BUILDINFO.txt (the versions of the
# tools that shaped the bytes) and SHA256SUMS; and, in dist/package-managers/, the winget
# and Scoop manifests of that zip (for the repository of scripts/repository.txt), which
# are not release assets. The same commit gives the same bytes in any folder at any time
# with the same tool versions: every time comes from SOURCE_DATE_EPOCH (the last
# commit's when it is not set).
#
# Signing (optional): with NUVREL_SIGN_PFX (a PKCS#12 file) and NUVREL_SIGN_PASSWORD set,
# every program shipped is signed (Authenticode, SHA-256) and the signature verified
# against the system's certificate authorities, the certificates that came with the
# signature, and NUVREL_SIGN_CAFILE if set (for a root found in neither).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The check kit: the contract test program, the end-to-end test program with the
# nuvrel.exe it starts, every helper program they start from their own folder, the
# library they plant beside a copy of nuvrel.exe and the report merger, as paths in the
# build tree (each one's target is its file name without the extension).
KIT_PROGRAMS=(tests/platform_contract_test.exe tests/clipboard_holder.exe
  tests/end_to_end_test.exe src/shell/nuvrel.exe tests/clipboard_viewer.exe
  tests/slow_owner.exe tests/planted_library.dll tests/junit_merge.exe)

die() {
  printf 'release: %s\n' "$*" >&2
  exit 1
}

# The password stays in this shell: it is no program's argument or environment, and it
# reaches the signing tool through a pipe that only that tool reads.
sign_pfx=${NUVREL_SIGN_PFX:-}
sign_password=${NUVREL_SIGN_PASSWORD-}
sign_requested=${NUVREL_SIGN_PASSWORD+yes}
unset NUVREL_SIGN_PASSWORD
if [ -n "$sign_pfx" ] && [ -z "$sign_requested" ]; then
  die "NUVREL_SIGN_PFX is set but NUVREL_SIGN_PASSWORD is not: set both to sign, or neither"
fi
if [ -z "$sign_pfx" ] && [ -n "$sign_requested" ]; then
  die "NUVREL_SIGN_PASSWORD is set but NUVREL_SIGN_PFX is not: set both to sign, or neither"
fi
if [ -n "$sign_pfx" ]; then
  [ -r "$sign_pfx" ] || die "cannot read NUVREL_SIGN_PFX: $sign_pfx"
fi

install_missing_packages
repository=$(read_repository) || die "no repository to publish from"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null) ||
    die "not a git checkout: set SOURCE_DATE_EPOCH to the release's time in seconds"
fi
[[ "$SOURCE_DATE_EPOCH" =~ ^[0-9]+$ ]] || die "SOURCE_DATE_EPOCH is not a number: $SOURCE_DATE_EPOCH"
export SOURCE_DATE_EPOCH
if git -C "$ROOT" rev-parse --git-dir >/dev/null 2>&1 &&
  [ -n "$(git -C "$ROOT" status --porcelain)" ]; then
  log "warning: the working tree has changes that are not committed; no commit gives this package"
fi

release_build=$BUILD/release
log "building the Windows program in $release_build"
cmake -S "$ROOT" -B "$release_build" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" >/dev/null
kit_targets=()
for program in "${KIT_PROGRAMS[@]}"; do
  name=$(basename "$program")
  kit_targets+=("${name%.*}")
done
cmake --build "$release_build" -j "$JOBS" --target nuvrel "${kit_targets[@]}"

# The project's version, as CMake read it from the project() call.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$release_build/CMakeCache.txt")
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || die "no project version in the build tree: '$version'"
log "packaging Nuvrel $version (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"

stage=$release_build/package
rm -rf "$stage"
mkdir -p "$stage/program" "$stage/kit" "$stage/dist"

# Text files carry the version; the kit's command script gets Windows line ends.
# (The repository's owner/name holds no character that sed's replacement reads.)
fill() {
  sed -e "s/@NUVREL_VERSION@/$version/g" \
    -e "s|@NUVREL_SCOOP_BUCKET@|https://github.com/${repository%%/*}/scoop-nuvrel|g" \
    -e "s|@NUVREL_ISSUES@|https://github.com/${repository}/issues|g" "$1" >"$2"
  if grep -q '@NUVREL_[A-Z_]*@' "$2"; then die "a placeholder is left in $2"; fi
}
windows_line_ends() { sed -e 's/\r$//' -e 's/$/\r/' "$1" >"$2"; }
fill "$ROOT/docs/guide/guide-he.html.in" "$stage/program/guide-he.html"
fill "$ROOT/docs/guide/guide-en.html.in" "$stage/program/guide-en.html"
fill "$ROOT/scripts/run-checks.cmd.in" "$stage/kit/run-checks.tmp"
windows_line_ends "$stage/kit/run-checks.tmp" "$stage/kit/run-checks.cmd"
rm "$stage/kit/run-checks.tmp"
windows_line_ends "$ROOT/LICENSE" "$stage/program/LICENSE.txt"
cp "$stage/program/LICENSE.txt" "$stage/kit/LICENSE.txt"
cp "$release_build/src/shell/nuvrel.exe" "$stage/program/nuvrel.exe"

# The kit's programs shipped without their debug sections and symbols (the build tree
# keeps them whole). strip writes SOURCE_DATE_EPOCH into the PE header as a time
# stamp; 0 keeps the header without one, as the linker left it.
kit_entries=()
kit_maps=()
for program in "${KIT_PROGRAMS[@]}"; do
  SOURCE_DATE_EPOCH=0 x86_64-w64-mingw32-strip --strip-all \
    -o "$stage/kit/$(basename "$program")" "$release_build/$program"
  kit_entries+=("$(basename "$program")=$stage/kit/$(basename "$program")")
  kit_maps+=("$(basename "$program")=$release_build/${program%.*}.map")
done
kit_entries+=("run-checks.cmd=$stage/kit/run-checks.cmd" "LICENSE.txt=$stage/kit/LICENSE.txt"
  "THIRD-PARTY-NOTICES.txt=$stage/kit/THIRD-PARTY-NOTICES.txt")

# What third-party code each program contains, read from its link map (the linker
# writes one beside every program), with the licences that ask for their notice.
log "third-party code in the programs (from their link maps)"
python3 "$ROOT/scripts/third-party-notices.py" --list \
  "nuvrel.exe=$release_build/src/shell/nuvrel.map" "${kit_maps[@]}"
python3 "$ROOT/scripts/third-party-notices.py" "$stage/program/THIRD-PARTY-NOTICES.txt" \
  "nuvrel.exe=$release_build/src/shell/nuvrel.map"
python3 "$ROOT/scripts/third-party-notices.py" "$stage/kit/THIRD-PARTY-NOTICES.txt" \
  "${kit_maps[@]}"

# Signs a program in place and verifies the signature.
sign_program() {
  local program=$1 signed=$1.signed signature=$stage/signature.pem certs=$stage/ca.pem
  osslsigncode sign -pkcs12 "$sign_pfx" -readpass /dev/fd/3 -h sha256 \
    -time "$SOURCE_DATE_EPOCH" -n Nuvrel -in "$program" -out "$signed" \
    3< <(printf '%s' "$sign_password") >"$stage/sign.log" 2>&1 ||
    { cat "$stage/sign.log" >&2; die "signing $(basename "$program") failed"; }
  mv "$signed" "$program"
  rm -f "$signature"
  osslsigncode extract-signature -pem -in "$program" -out "$signature" >/dev/null
  {
    if [ -r /etc/ssl/certs/ca-certificates.crt ]; then cat /etc/ssl/certs/ca-certificates.crt; fi
    openssl pkcs7 -in "$signature" -print_certs
    if [ -n "${NUVREL_SIGN_CAFILE:-}" ]; then cat "$NUVREL_SIGN_CAFILE"; fi
  } >"$certs"
  osslsigncode verify -CAfile "$certs" -in "$program" >"$stage/verify.log" 2>&1 ||
    {
      cat "$stage/verify.log" >&2
      die "the signature of $(basename "$program") does not verify (a root certificate" \
        "that is not in the system's store goes into NUVREL_SIGN_CAFILE)"
    }
  printf '  signed and verified: %s (%s)\n' "$(basename "$program")" \
    "$(sed -n 's/^[[:space:]]*Subject: //p' "$stage/verify.log" | head -n1)"
}
if [ -n "$sign_pfx" ]; then
  log "signing"
  sign_program "$stage/program/nuvrel.exe"
  for program in "${KIT_PROGRAMS[@]}"; do sign_program "$stage/kit/$(basename "$program")"; done
fi

program_zip=nuvrel-$version-win64.zip
kit_zip=nuvrel-$version-checks-win64.zip
python3 "$ROOT/scripts/release-zip.py" "$stage/dist/$program_zip" \
  "nuvrel.exe=$stage/program/nuvrel.exe" \
  "guide-he.html=$stage/program/guide-he.html" \
  "guide-en.html=$stage/program/guide-en.html" \
  "LICENSE.txt=$stage/program/LICENSE.txt" \
  "THIRD-PARTY-NOTICES.txt=$stage/program/THIRD-PARTY-NOTICES.txt"
python3 "$ROOT/scripts/release-zip.py" "$stage/dist/$kit_zip" "${kit_entries[@]}"
cp "$stage/program/nuvrel.exe" "$stage/dist/nuvrel.exe"
cp "$stage/program/THIRD-PARTY-NOTICES.txt" "$stage/dist/THIRD-PARTY-NOTICES.txt"

# The versions of every tool that shaped the bytes: a rebuild gives the same bytes
# only with the same ones.
package_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null || echo "not installed"; }
{
  printf 'Nuvrel %s, built with SOURCE_DATE_EPOCH=%s\n\n' "$version" "$SOURCE_DATE_EPOCH"
  printf 'Tools (Debian packages and their own version lines):\n'
  printf '  compiler: %s; g++-mingw-w64-x86-64-posix %s, gcc-mingw-w64-x86-64-posix-runtime %s\n' \
    "$(x86_64-w64-mingw32-g++-posix --version | head -n1)" \
    "$(package_version g++-mingw-w64-x86-64-posix)" \
    "$(package_version gcc-mingw-w64-x86-64-posix-runtime)"
  printf '  binutils: %s; binutils-mingw-w64-x86-64 %s\n' \
    "$(x86_64-w64-mingw32-ld --version | head -n1)" "$(package_version binutils-mingw-w64-x86-64)"
  printf '  MinGW-w64 headers and runtime: mingw-w64-x86-64-dev %s, mingw-w64-common %s\n' \
    "$(package_version mingw-w64-x86-64-dev)" "$(package_version mingw-w64-common)"
  printf '  GoogleTest sources (the check kit): googletest %s\n' "$(package_version googletest)"
  printf '  CMake: %s; cmake %s\n' "$(cmake --version | head -n1)" "$(package_version cmake)"
  printf '  Python (the zips): %s, zlib %s; python3 %s\n' "$(python3 --version)" \
    "$(python3 -c 'import zlib; print(zlib.ZLIB_RUNTIME_VERSION)')" "$(package_version python3)"
  if [ -n "$sign_pfx" ]; then
    printf '  osslsigncode (signing): %s; osslsigncode %s\n' \
      "$(osslsigncode --version 2>&1 | head -n1)" "$(package_version osslsigncode)"
  else
    printf '  osslsigncode: not used (unsigned)\n'
  fi
} >"$stage/dist/BUILDINFO.txt"
(cd "$stage/dist" && sha256sum -- "$program_zip" nuvrel.exe THIRD-PARTY-NOTICES.txt "$kit_zip" \
  BUILDINFO.txt >SHA256SUMS)
(cd "$stage/dist" && sha256sum --quiet -c SHA256SUMS) || die "SHA256SUMS does not check"

# The manifests name the zip's hash, so they come after the last change to it (signing).
python3 "$ROOT/scripts/package-manifests.py" "$stage/dist/package-managers" "$version" \
  "$repository" "$stage/dist/SHA256SUMS"

rm -rf "$ROOT/dist"
mv "$stage/dist" "$ROOT/dist"
log "dist/ ($([ -n "$sign_pfx" ] && echo signed || echo unsigned))"
(cd "$ROOT/dist" && ls -l -- "$program_zip" nuvrel.exe THIRD-PARTY-NOTICES.txt "$kit_zip" \
  BUILDINFO.txt SHA256SUMS && cat SHA256SUMS && find package-managers -type f | LC_ALL=C sort)
