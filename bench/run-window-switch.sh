#!/usr/bin/env bash
# The window while it switches screens (bench/window-switch.mjs): the Release build, filmed
# through the X server every 100 ms, sign-in to widget and ROUNDS times widget to the New
# recording dialog and back. The first argument is ROUNDS (default 3). BUSY=N keeps N
# processes spinning on the CPU meanwhile, as a busy machine would. Frames are kept under
# build/bench/window-switch/. Ends non-zero when a frame flashed.
set -euo pipefail
# shellcheck source=bench/bench-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench-common.sh"
rounds="${1:-3}"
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

node "$ROOT/bench/window-switch.mjs" --executable "$ROOT/build/bench/galvorue" --out "$out" --rounds "$rounds"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg); frames in $out"
