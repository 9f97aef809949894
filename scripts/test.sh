#!/usr/bin/env bash
# The whole test suite: installs and builds what is missing, checks the format, the
# markdown files' links, that today's figures are stated once, and the README's commands
# against CI, lints the GitHub workflows (actionlint), then runs the host tests, the same tests under
# AddressSanitizer/UBSan/LeakSanitizer, the Windows build's tests under Wine, the release
# package's checks (tests/release/, the check kit under Wine among them), and the
# end-to-end suite under Wine.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

bash "$ROOT/scripts/setup.sh" --build-only

log "format check"
(cd "$ROOT" && git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror)

log "documentation links, today's figures stated once, and the README's commands against CI"
python3 "$ROOT/tests/docs/check_links_test.py"
python3 "$ROOT/tests/docs/check_links.py" --root "$ROOT"
python3 "$ROOT/tests/docs/check_figures_test.py"
python3 "$ROOT/tests/docs/check_figures.py" --root "$ROOT"
python3 "$ROOT/tests/docs/check_commands.py" --root "$ROOT"

log "workflow lint (actionlint)"
"$ROOT/scripts/lint-workflows.sh"

log "host tests"
ctest --test-dir "$BUILD/host" --output-on-failure -j "$JOBS"

log "host tests, sanitized"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$BUILD/host-sanitized" --output-on-failure -j "$JOBS"

log "Windows tests under Wine"
"$ROOT/scripts/with-wine.sh" ctest --test-dir "$BUILD/windows" --output-on-failure

log "release package"
bash "$ROOT/tests/release/run.sh"

log "end-to-end tests under Wine"
bash "$ROOT/tests/wine/run.sh"
log "all tests passed"
