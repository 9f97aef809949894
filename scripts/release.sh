#!/usr/bin/env bash
# Makes the release package in dist/: the program's zip (nuvrel.exe, the user guide in
# Hebrew and in English, the license), nuvrel.exe alone, the check kit's zip for real
# Windows, and SHA256SUMS. The same commit gives the same bytes in any folder at any
# time: every time comes from SOURCE_DATE_EPOCH (the last commit's when it is not set).
#
# Signing (optional): with NUVREL_SIGN_PFX (a PKCS#12 file) and NUVREL_SIGN_PASSWORD set,
# every program shipped is signed (Authenticode, SHA-256) and the signature verified
# against the system's certificate authorities, the certificates that came with the
# signature, and NUVREL_SIGN_CAFILE if set (for a root found in neither).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

# The check kit: the contract test program, the end-to-end test program with the
# nuvrel.exe it starts, every helper program they start from their own folder and the
# report merger, as paths in the build tree (each one's target is its file name).
KIT_PROGRAMS=(tests/platform_contract_test.exe tests/clipboard_holder.exe
  tests/end_to_end_test.exe src/shell/nuvrel.exe tests/clipboard_viewer.exe
  tests/junit_merge.exe)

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
for program in "${KIT_PROGRAMS[@]}"; do kit_targets+=("$(basename "$program" .exe)"); done
cmake --build "$release_build" -j "$JOBS" --target nuvrel "${kit_targets[@]}"

# The project's version, as CMake read it from the project() call.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$release_build/CMakeCache.txt")
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || die "no project version in the build tree: '$version'"
log "packaging Nuvrel $version (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"

stage=$release_build/package
rm -rf "$stage"
mkdir -p "$stage/program" "$stage/kit" "$stage/dist"

# Text files carry the version; the kit's command script gets Windows line ends.
fill() {
  sed -e "s/@NUVREL_VERSION@/$version/g" "$1" >"$2"
  if grep -q '@NUVREL_[A-Z_]*@' "$2"; then die "a placeholder is left in $2"; fi
}
fill "$ROOT/docs/guide/guide-he.html" "$stage/program/guide-he.html"
fill "$ROOT/docs/guide/guide-en.html" "$stage/program/guide-en.html"
fill "$ROOT/scripts/run-checks.cmd.in" "$stage/kit/run-checks.tmp"
sed -e 's/\r$//' -e 's/$/\r/' "$stage/kit/run-checks.tmp" >"$stage/kit/run-checks.cmd"
rm "$stage/kit/run-checks.tmp"
cp "$ROOT/LICENSE" "$stage/program/LICENSE.txt"
cp "$release_build/src/shell/nuvrel.exe" "$stage/program/nuvrel.exe"
kit_entries=()
for program in "${KIT_PROGRAMS[@]}"; do
  cp "$release_build/$program" "$stage/kit/"
  kit_entries+=("$(basename "$program")=$stage/kit/$(basename "$program")")
done
kit_entries+=("run-checks.cmd=$stage/kit/run-checks.cmd")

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
  "LICENSE.txt=$stage/program/LICENSE.txt"
python3 "$ROOT/scripts/release-zip.py" "$stage/dist/$kit_zip" "${kit_entries[@]}"
cp "$stage/program/nuvrel.exe" "$stage/dist/nuvrel.exe"
(cd "$stage/dist" && sha256sum -- "$program_zip" nuvrel.exe "$kit_zip" >SHA256SUMS)
(cd "$stage/dist" && sha256sum --quiet -c SHA256SUMS) || die "SHA256SUMS does not check"

rm -rf "$ROOT/dist"
mv "$stage/dist" "$ROOT/dist"
log "dist/ ($([ -n "$sign_pfx" ] && echo signed || echo unsigned))"
(cd "$ROOT/dist" && ls -l -- "$program_zip" nuvrel.exe "$kit_zip" SHA256SUMS && cat SHA256SUMS)
