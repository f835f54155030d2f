#!/usr/bin/env bash
# Sets Kelvra up (see setup.sh) and runs every test suite: engine tests (CTest, also under
# AddressSanitizer and UBSan), the desktop smoke test (Xvfb), view tests (Vitest) and
# browser tests (Playwright driving Debian's Chromium against `kelvra serve`).
set -uo pipefail
cd "$(dirname "$0")/.."

say() { printf '\033[1m==> %s\033[0m\n' "$*"; }

bash scripts/setup.sh || { echo "setup failed"; exit 1; }

passed=0; failed=0; failures=()
suite() {
  local name="$1"; shift
  say "Suite: $name"
  if "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); failures+=("$name"); fi
}

suite "engine and desktop (CTest)" ctest --preset default
suite "engine under ASan/UBSan (CTest)" bash -c 'cmake --preset asan >/dev/null && cmake --build --preset asan && ctest --preset asan'
suite "view (Vitest)" bash -c 'cd web && npm test --silent'
suite "browser (Playwright)" bash -c "cd tests/e2e && KELVRA_BIN='$PWD/build/kelvra' npm test --silent"

echo
[ ${#failures[@]} -gt 0 ] && say "Failed: ${failures[*]}"
echo "suites: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
