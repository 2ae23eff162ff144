#!/usr/bin/env bash
# Builds the Release benchmark and measures the uploads area: the peak memory of uploading a
# 1 GiB recording to the backend double against a 1 MiB one (each in a fresh process), and
# the time to list a folder of 10,000 recordings with sidecars against `ls -l` of the same
# folder; then, when valgrind is there, the instruction counts of both listings for 5,000.
# COUNT, RUNS, UPLOAD_RUNS, LARGE_MIB and CALLGRIND_COUNT (0 skips callgrind) override the defaults.
set -euo pipefail
# shellcheck source=bench/bench-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/bench-common.sh"

require_tools run-uploads python3

build_bench bench_uploads

bench="$ROOT/build/bench/bench/bench_uploads"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/upload" "$work/listing"
"$bench" upload --work-dir "$work/upload" --runs "${UPLOAD_RUNS:-3}" --large-mib "${LARGE_MIB:-1024}"
rm -rf "$work/upload"
echo
"$bench" listing --work-dir "$work/listing" --count "${COUNT:-10000}" --runs "${RUNS:-9}"
rm -rf "$work/listing"

n="${CALLGRIND_COUNT:-5000}"
if [[ "$n" != 0 ]] && command -v valgrind >/dev/null; then
  dir="$work/callgrind/recordings"
  entries="$("$bench" listing-generate --dir "$dir" --count "$n")"
  echo
  echo "callgrind: instructions of one listing of $n recordings ($entries folder entries), counted around the call only"
  for which in recordings queue; do
    out="$work/callgrind/$which.out"
    valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out" \
      "$bench" listing-once --dir "$dir" --which "$which" >/dev/null 2>&1
    total="$(sed -n 's/^\(summary\|totals\): *\([0-9]*\).*/\2/p' "$out" | head -n1)"
    printf '  %-18s %14s Ir  %10.0f Ir/entry\n' "$which" "$total" "$(awk -v t="$total" -v e="$entries" 'BEGIN { print t / e }')"
  done
elif [[ "$n" != 0 ]]; then
  echo "run-uploads: valgrind is missing; callgrind counts skipped" >&2
fi
