#!/usr/bin/env bash
# Builds the Release benchmark, starts a private PulseAudio daemon (a null sink as the speakers
# playing 1000 Hz, a 440 Hz tone as the 44.1 kHz microphone) and makes one live recording through
# the recorder's commands. The first argument is the length in seconds (default 60).
set -euo pipefail
# shellcheck source=bench/bench-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench-common.sh"
length="${1:-60}"

require_tools run-live-recording pulseaudio pactl age age-keygen

build_bench bench_live_recording

work="$(mktemp -d)"
daemon_pid=""
cleanup() {
  if [[ -n "$daemon_pid" ]]; then
    kill "$daemon_pid" 2>/dev/null || true
    wait "$daemon_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/pulse"
socket="$work/pulse/pa.sock"
cat > "$work/pulse/bench.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$socket
load-module module-null-sink sink_name=spk rate=48000 channels=2 format=float32le
set-default-sink spk
load-module module-null-sink sink_name=micfeed rate=44100 channels=1 format=s16le
load-module module-remap-source master=micfeed.monitor source_name=mic format=s16le rate=44100 channels=1 source_properties=device.description=Bench_Mic
set-default-source mic
load-module module-sine sink=micfeed frequency=440
load-module module-sine sink=spk frequency=1000
PA

# Under `timeout`, so that a run killed without cleaning up leaves no daemon for long.
XDG_RUNTIME_DIR="$work/pulse" HOME="$work/pulse" PULSE_RUNTIME_PATH="$work/pulse" \
  timeout "$((length + 120))" pulseaudio -n -F "$work/pulse/bench.pa" --daemonize=no --exit-idle-time=-1 \
  --use-pid-file=no --system=false --disallow-exit --log-target="file:$work/pulse/pa.log" \
  </dev/null >/dev/null 2>&1 &
daemon_pid=$!

export PULSE_SERVER="unix:$socket" PULSE_RUNTIME_PATH="$work/pulse"
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.05
done
pactl info >/dev/null 2>&1 || { echo "run-live-recording: the PulseAudio daemon did not start" >&2; exit 1; }

recipient="$(new_recipient "$work")"

"$ROOT/build/bench/bench/bench_live_recording" --recipient "$recipient" --work-dir "$work" \
  --seconds "$length" | tee "$work/out.txt"

# The recording must decrypt; opusinfo, when present, says how long it is.
file="$(sed -n 's/^file: //p' "$work/out.txt")"
age -d -i "$work/identity.txt" -o "$work/live.ogg" "$file"
if command -v opusinfo >/dev/null; then
  opusinfo "$work/live.ogg" | grep -E "Playback length|WARNING|ERROR" || true
fi
