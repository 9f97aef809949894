# Shared by the project's scripts: paths and the package list.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$ROOT/build
# Build jobs: every core, unless NUVREL_JOBS says how many (on a shared machine).
JOBS=${NUVREL_JOBS:-$(nproc 2>/dev/null || echo 2)}

PACKAGES=(
  cmake make g++ python3 clang-format
  libgtest-dev googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  wine64 wine xvfb xdotool x11-utils x11-xserver-utils imagemagick fonts-dejavu-core
  osslsigncode openssl
  nodejs
  patch
  python3-yaml
)

# Installs (with apt-get) whichever of PACKAGES is missing.
install_missing_packages() {
  local missing=() package
  for package in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    log "installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      "${missing[@]}"
  fi
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Prints the repository of scripts/repository.txt (owner/name), checked against GitHub's
# rules for the two names, as it goes into URLs and manifests as it stands.
read_repository() {
  local file=$ROOT/scripts/repository.txt lines
  mapfile -t lines < <(grep -v -e '^#' -e '^[[:space:]]*$' "$file")
  if [ ${#lines[@]} -ne 1 ]; then
    printf '%s: expected one line owner/name besides the comments, found %d\n' \
      "$file" ${#lines[@]} >&2
    return 1
  fi
  if ! [[ "${lines[0]}" =~ ^[A-Za-z0-9]([A-Za-z0-9-]{0,37}[A-Za-z0-9])?/[A-Za-z0-9._-]{1,100}$ ]] ||
    [[ "${lines[0]}" =~ /\.\.?$ ]]; then
    printf "%s: '%s' is not a GitHub repository's owner/name\n" "$file" "${lines[0]}" >&2
    return 1
  fi
  printf '%s\n' "${lines[0]}"
}

log() { printf '\n== %s\n' "$*"; }
