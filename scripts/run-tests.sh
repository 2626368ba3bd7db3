#!/usr/bin/env bash
# Runs every test: native (ctest, under a virtual display for the window tests), the page's
# Vitest suites and the browser end-to-end tests. Exits non-zero when any of them fails.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
jobs=$(nproc)
failed=()
# Each runner's output is also kept, so that the names of its failed tests can be repeated at
# the very end, where a reader of the run's last lines finds them.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

echo "== native tests (ctest)"
(cd "$build" && xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$jobs") 2>&1 |
  tee "$logs/ctest.log"
[ "${PIPESTATUS[0]}" -eq 0 ] || failed+=(ctest)

echo "== page tests (vitest)"
QIV_EXECUTABLE="$build/qiv-pos-test" bash "$here/scripts/vitest-run.sh" "$here/apps/pos/ui" "$logs/vitest.log" ||
  failed+=(vitest)

# Two files at a time: each test starts its own programs in folders of its own, and on two
# cores one file at a time leaves a core idle while a program starts or the browser waits.
echo "== browser tests (playwright-core + chromium)"
(cd "$here/e2e" && QIV_EXECUTABLE="$build/qiv-pos-test" node --test --test-concurrency=2 tests/) 2>&1 |
  tee "$logs/e2e.log"
[ "${PIPESTATUS[0]}" -eq 0 ] || failed+=(e2e)

if [ ${#failed[@]} -gt 0 ]; then
  echo "== what failed"
  for suite in "${failed[@]}"; do
    case $suite in
      ctest) sed -n '/The following tests FAILED/,$p' "$logs/ctest.log" | head -40 ;;
      vitest) cat "$logs"/vitest.log* | sed 's/\x1b\[[0-9;]*m//g' | grep -E '^ *(FAIL|×) |^vitest-run: ' | head -40 ;;
      e2e) grep -E '^ *not ok ' "$logs/e2e.log" | head -40 ;;
    esac
  done
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
