#!/usr/bin/env bash
# Builds the front end into the given folder (the build calls this; dist is never committed).
set -euo pipefail
OUT="$1"
cd "$(dirname "${BASH_SOURCE[0]}")/../frontend"
if [[ ! -d node_modules ]]; then npm ci --no-audit --no-fund; fi
npm run build --silent -- --outDir "$OUT" --emptyOutDir
