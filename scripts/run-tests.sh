#!/usr/bin/env bash
# Runs every suite of the project; `make test` calls it after building. Any failure fails it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

# Sanitizer settings for the test build. The gui tier turns leak detection off for
# itself (GTK and WebKit keep their caches until the process ends) and starts its own
# virtual display (Xvfb), so it needs no desktop.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

status=0
ctest --preset test -j "$(nproc)" || status=1
# The fuzz targets, each for a short time from its seed corpus (see fuzz/CMakeLists.txt).
ctest --preset fuzz -j "$(nproc)" || status=1

if [[ -f frontend/package.json ]]; then
  # Type check, lint, unit tests, then the built page in headless Chromium.
  (cd frontend && npx tsc --noEmit && npx eslint . && npx vitest run && npx vite build && node --test e2e/) || status=1
fi

# The real program end to end: its page in its window, driven through WebKitWebDriver
# with a private display, bus, sound server, backend double and stand-in browser.
bash tests/e2e-app/run.sh build/test || status=1

exit "$status"
