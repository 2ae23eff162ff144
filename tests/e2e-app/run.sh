#!/usr/bin/env bash
# Runs the end-to-end scenarios of the real program against one build folder (default
# build/test). The executable must be built with GALVORUE_AUTOMATION=ON (the test preset).
# Screenshots go to <build>/e2e-app/screenshots/{light,dark}.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/test}" && pwd)"
rm -rf "$BUILD/e2e-app/screenshots"
mkdir -p "$BUILD/e2e-app/screenshots"
export GALVORUE_EXECUTABLE="$BUILD/galvorue"
export GALVORUE_FRONTEND_DIST="$BUILD/frontend/dist"
export GALVORUE_E2E_SCREENSHOTS="$BUILD/e2e-app/screenshots"
cd "$ROOT"
node --test tests/e2e-app/
# Then, alone (it needs the presence port too): a run without the automation switch opens
# no inspector port, whatever the environment asks.
exec node --test tests/e2e-app/release_inspector.mjs
