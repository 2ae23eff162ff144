#!/usr/bin/env bash
# Builds the Release benchmark and compares the recording pipeline's CPU cost with libopus alone
# and with ffmpeg piped into age, on the same 10-minute input. MINUTES and RUNS override the defaults.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

for tool in ffmpeg age age-keygen; do
  command -v "$tool" >/dev/null || { echo "run-encode-encrypt: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

cmake --preset bench >/dev/null
cmake --build --preset bench --target bench_encode_encrypt

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
age-keygen -o "$work/identity.txt" 2>/dev/null
recipient="$(sed -n 's/^# public key: //p' "$work/identity.txt")"

"$ROOT/build/bench/bench/bench_encode_encrypt" --recipient "$recipient" --work-dir "$work" \
  --minutes "${MINUTES:-10}" --runs "${RUNS:-5}"
