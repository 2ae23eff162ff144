# shellcheck shell=bash
# What the benchmark scripts share. Sourced after `set -euo pipefail`; leaves the shell in the
# repository's root, named by ROOT.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT" || exit 1

# require_tools PROGRAM TOOL...: stops with a hint when a tool is not installed.
require_tools() {
  local program="$1"
  shift
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$program: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
  done
}

# build_bench TARGET...: the Release build of benchmark programs (or of the program itself).
build_bench() {
  cmake --preset bench >/dev/null
  cmake --build --preset bench --target "$@"
}

# new_recipient DIR: a fresh age identity in DIR/identity.txt; prints its recipient. Used as
# recipient="$(new_recipient DIR)", a failure stops the calling script.
new_recipient() {
  age-keygen -o "$1/identity.txt" 2>/dev/null || exit 1
  sed -n 's/^# public key: //p' "$1/identity.txt"
}
