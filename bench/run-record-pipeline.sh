#!/usr/bin/env bash
# Builds the Release benchmark and compares the whole offline recording pipeline (two stereo
# sources made mono, resampled, mixed, encoded, encrypted) with libopus alone on the mixed signal
# and with ffmpeg piped into age, on the same 10-minute inputs. MINUTES and RUNS override the defaults.
set -euo pipefail
# shellcheck source=bench/bench-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench-common.sh"

require_tools run-record-pipeline ffmpeg age age-keygen

build_bench bench_record_pipeline

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
recipient="$(new_recipient "$work")"

"$ROOT/build/bench/bench/bench_record_pipeline" --recipient "$recipient" --work-dir "$work" \
  --minutes "${MINUTES:-10}" --runs "${RUNS:-5}"

# Our last file must be a recording the reference tools accept.
age -d -i "$work/identity.txt" -o "$work/ours.ogg" "$work/ours.ogg.age"
if command -v opusinfo >/dev/null; then
  opusinfo "$work/ours.ogg" | grep -E "Playback length|WARNING|ERROR" || true
fi
