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

log() { printf '\n== %s\n' "$*"; }
