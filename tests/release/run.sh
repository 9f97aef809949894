#!/usr/bin/env bash
# Release checks: scripts/release.sh on two copies of the source tree, the package's
# bytes, layout, version and signature, and the unpacked package under Wine (see run.py).
# NUVREL_RELEASE_KEEP=1 keeps the work folder, with the logs.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# A few minutes in all; the limit only guards against a hang.
exec timeout --signal=TERM --kill-after=30 1500 python3 "$here/run.py" "$@"
