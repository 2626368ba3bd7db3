#!/usr/bin/env bash
# Runs every test: native (ctest, under a virtual display for the window tests), the page's
# Vitest suites and the browser end-to-end tests. Exits non-zero when any of them fails.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd)
jobs=$(nproc)
failed=()

echo "== native tests (ctest)"
(cd "$build" && xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$jobs") || failed+=(ctest)

echo "== page tests (vitest)"
(cd "$here/apps/pos/ui" && QIV_EXECUTABLE="$build/qiv-pos-test" npx vitest run) || failed+=(vitest)

# Two files at a time: each test starts its own programs in folders of its own, and on two
# cores one file at a time leaves a core idle while a program starts or the browser waits.
echo "== browser tests (playwright-core + chromium)"
(cd "$here/e2e" && QIV_EXECUTABLE="$build/qiv-pos-test" node --test --test-concurrency=2 tests/) || failed+=(e2e)

if [ ${#failed[@]} -gt 0 ]; then
  echo "FAILED: ${failed[*]}"
  exit 1
fi
echo "all test suites passed"
