#!/usr/bin/env bash
# Installs every Debian package the build, the tests and `make run` need.
# Idempotent: packages already present are skipped, so a second run is quick.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config
  # core libraries
  nlohmann-json3-dev libssl-dev libicu-dev libopus-dev libogg-dev
  libcurl4-openssl-dev libmicrohttpd-dev libbrotli-dev brotli libpulse-dev
  libglib2.0-dev
  # shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  # tests
  googletest libgtest-dev libgmock-dev libcpp-httplib-dev
  # fuzzing (libFuzzer; clang 16 has <expected> for libstdc++ 12)
  clang-16 libclang-rt-16-dev
  age opus-tools pulseaudio pulseaudio-utils sox xvfb xauth dbus dbus-daemon dbus-x11
  python3 chromium webkit2gtk-driver tzdata openssl libglib2.0-bin
  # the end-to-end scenarios: the tray host runs on Debian's Python with gi
  python3-gi
  # benchmarks (the peers of bench/run-encode-encrypt.sh and bench/run-live-recording.sh; GNU
  # time's per-process CPU, peak RSS and context switches)
  ffmpeg time
  # bench/run-window-switch.sh reads the window's frames from the X server (xwd) and clicks
  # its buttons as a user would (xdotool)
  x11-apps xdotool
  # the style check of `make test`
  clang-format
)
# Node.js with npm: the machine's own Node.js (which bundles npm) is kept;
# only a machine without one gets Debian's.
if ! command -v npm >/dev/null 2>&1; then PACKAGES+=(nodejs npm); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "install-deps: installing ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "install-deps: all Debian packages present"
fi

# Front-end packages (from package-lock.json) when the front end exists.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [[ -f "$ROOT/frontend/package.json" ]]; then
  if [[ ! -d "$ROOT/frontend/node_modules" || "$ROOT/frontend/package-lock.json" -nt "$ROOT/frontend/node_modules/.package-lock.json" ]]; then
    echo "install-deps: npm ci in frontend/"
    (cd "$ROOT/frontend" && npm ci --no-audit --no-fund)
  fi
fi
