#!/usr/bin/env bash
# Builds the Release benchmark and compares the whole offline recording pipeline (two stereo
# sources made mono, resampled, mixed, encoded, encrypted) with libopus alone on the mixed signal
# and with ffmpeg piped into age, on the same 10-minute inputs. MINUTES and RUNS override the defaults.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

for tool in ffmpeg age age-keygen; do
  command -v "$tool" >/dev/null || { echo "run-record-pipeline: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

cmake --preset bench >/dev/null
cmake --build --preset bench --target bench_record_pipeline

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
age-keygen -o "$work/identity.txt" 2>/dev/null
recipient="$(sed -n 's/^# public key: //p' "$work/identity.txt")"

"$ROOT/build/bench/bench/bench_record_pipeline" --recipient "$recipient" --work-dir "$work" \
  --minutes "${MINUTES:-10}" --runs "${RUNS:-5}"

# Our last file must be a recording the reference tools accept.
age -d -i "$work/identity.txt" -o "$work/ours.ogg" "$work/ours.ogg.age"
if command -v opusinfo >/dev/null; then
  opusinfo "$work/ours.ogg" | grep -E "Playback length|WARNING|ERROR" || true
fi
