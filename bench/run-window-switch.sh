#!/usr/bin/env bash
# The window while it starts and switches screens (bench/window-switch.mjs): the Release
# build, filmed through the X server every 100 ms, started STARTS times in the light colour
# scheme and STARTS times in the dark one; the first run signs in (sign-in to widget), and
# every run opens the New recording dialog and cancels it ROUNDS times. The arguments are
# STARTS (default 5) and ROUNDS (default 1). BUSY=N keeps N processes spinning on the CPU
# meanwhile, as a busy machine would. Frames are kept under build/bench/window-switch/.
# Ends non-zero when a frame flashed.
set -euo pipefail
# shellcheck source=bench/bench-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench-common.sh"
starts="${1:-5}"
rounds="${2:-1}"
busy="${BUSY:-0}"

require_tools run-window-switch node Xvfb dbus-daemon pulseaudio pactl gio python3 /usr/bin/python3 age-keygen \
  xwd xdotool

build_bench galvorue
out="$ROOT/build/bench/window-switch"
rm -rf "$out"

spinners=()
cleanup() { for pid in "${spinners[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT
for ((i = 0; i < busy; i++)); do sh -c 'while :; do :; done' & spinners+=($!); done

node "$ROOT/bench/window-switch.mjs" --executable "$ROOT/build/bench/galvorue" --out "$out" --starts "$starts" \
  --rounds "$rounds"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg); frames in $out"
