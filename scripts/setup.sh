#!/usr/bin/env bash
# Installs everything the builds and tests need (idempotently, with apt-get), builds
# the host tree, the sanitized host tree and the Windows tree, and then runs the demo.
# --build-only stops after the builds.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

install_missing_packages

configure_and_build() {
  local dir=$1
  shift
  log "building $dir"
  cmake -S "$ROOT" -B "$BUILD/$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$BUILD/$dir" -j "$JOBS"
}

configure_and_build host
configure_and_build host-sanitized -DNUVREL_SANITIZE=ON -DNUVREL_BENCHMARKS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo
configure_and_build windows -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake"

if [ "${1:-}" != "--build-only" ]; then
  bash "$ROOT/scripts/demo.sh"
fi
