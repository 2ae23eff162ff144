#!/usr/bin/env bash
# Builds the Release benchmark and compares the recording pipeline's CPU cost with libopus alone
# and with ffmpeg piped into age, on the same 10-minute input. MINUTES and RUNS override the defaults.
set -euo pipefail
# shellcheck source=bench/bench-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench-common.sh"

require_tools run-encode-encrypt ffmpeg age age-keygen

build_bench bench_encode_encrypt

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
recipient="$(new_recipient "$work")"

"$ROOT/build/bench/bench/bench_encode_encrypt" --recipient "$recipient" --work-dir "$work" \
  --minutes "${MINUTES:-10}" --runs "${RUNS:-5}"
