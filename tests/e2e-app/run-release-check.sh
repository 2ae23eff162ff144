#!/usr/bin/env bash
# Starts a build without the automation switch (default build/release) with WebKit's
# remote-inspector variables set and checks that it listens on no port but the presence
# port. Not part of `make test`, which builds no release tree: run it after
# `make build-release`.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
BUILD="$(cd "${1:-$ROOT/build/release}" && pwd)"
export GALVORUE_RELEASE_EXECUTABLE="$BUILD/galvorue"
cd "$ROOT"
exec node --test tests/e2e-app/release_inspector.mjs
