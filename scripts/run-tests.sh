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
JOBS="${JOBS:-$(nproc)}"

status=0

# Runs one tier and says how long it took, so a slow tier shows in every run.
tier() {
  local name="$1" start="$SECONDS" rc=0
  shift
  "$@" || rc=$?
  echo "run-tests: $name took $((SECONDS - start)) s$([[ $rc -eq 0 ]] || echo ", FAILED")"
  return "$rc"
}

# Type check, lint, unit tests, then the built page in headless Chromium.
frontend_suites() (
  cd frontend && npx tsc --noEmit && npx eslint . && npx vitest run && npx vite build && node --test e2e/
)

# The code style is part of the test: every C++ file as clang-format would write it.
if ! git ls-files -z '*.cpp' '*.h' | grep -zv '^frontend/' | xargs -0 clang-format --dry-run --Werror; then
  echo "run-tests: C++ files differ from .clang-format (run clang-format -i on them)" >&2
  status=1
fi

# In CI a tool the suites check against must be there: a test that skips for want of it
# proves nothing.
if [[ -n "${CI:-}" ]]; then
  for tool in pulseaudio pactl age opusinfo opusdec chromium Xvfb; do
    command -v "$tool" >/dev/null || { echo "run-tests: $tool is missing" >&2; status=1; }
  done
fi

tier "unit and integration (ASan, UBSan)" ctest --preset test -j "$JOBS" || status=1

# The same two tiers under ThreadSanitizer (races are its failures; the shard output names
# the cases they happened in), beside the fuzz targets, which fuzz for a fixed time however
# busy the machine is; its output follows once it ends.
tsan_log="build/tsan/run-tests.log"
tier "unit and integration (TSan)" ctest --preset tsan -j "$JOBS" >"$tsan_log" 2>&1 &
tsan_pid=$!

# The fuzz targets, each for a short time from its seed corpus (see fuzz/CMakeLists.txt).
# They yield the processor to the tier beside them: a fuzzer only runs fewer inputs, while
# a starved test could miss a real deadline (the sound server's answer, say).
tier "fuzz" nice -n 10 ctest --preset fuzz -j "$JOBS" || status=1

tsan_status=0
wait "$tsan_pid" || tsan_status=$?
cat "$tsan_log"
((tsan_status == 0)) || status=1

# The front end's suites come after the sanitised tiers, not beside them: Vitest gives each
# test file's worker a fixed minute to start (not a setting), and on a busy machine eight
# ThreadSanitizer shards beside it made some workers miss it.
if [[ -f frontend/package.json ]]; then
  tier "front end" frontend_suites || status=1
fi

# The real program end to end: its page in its window, driven through WebKitWebDriver
# with a private display, bus, sound server, backend double and stand-in browser.
tier "end to end" bash tests/e2e-app/run.sh build/test || status=1

exit "$status"
