#!/usr/bin/env bash
# Installs every Debian package the build, the tests and `make run` need.
# Idempotent: packages already present are skipped, so a second run is quick.
set -euo pipefail

PACKAGES=(
  # build
  build-essential cmake ninja-build pkg-config
  # core libraries
  nlohmann-json3-dev libssl-dev libicu-dev libopus-dev libogg-dev
  libcurl4-openssl-dev libcpp-httplib-dev libbrotli-dev brotli libpulse-dev
  libglib2.0-dev
  # shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
  # tests
  googletest libgtest-dev libgmock-dev
  age opus-tools pulseaudio pulseaudio-utils sox xvfb xauth dbus dbus-x11
  python3 chromium webkit2gtk-driver tzdata openssl
  # the style check of `make test`
  clang-format
  # benchmarks (the peer of bench/run-encode-encrypt.sh)
  ffmpeg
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
