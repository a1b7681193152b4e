#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time.
#   scripts/fuzz.sh [SECONDS]   (default 30 per target)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/stages.sh
stages_begin
seconds=${1:-30}
stage "fuzz: configure" cmake --preset fuzz >/dev/null
stage "fuzz: build" cmake --build --preset fuzz >/dev/null
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"; stages_table scripts/fuzz.sh' EXIT
printf 'Port: LPT1\r\n' >"$corpus/lpt1"
printf 'Port: LPT2\n' >"$corpus/lpt2"
printf 'Port:\r LP\x1aT1' >"$corpus/odd"
printf -- '--port\nLPT2\nwatch\n--for=1s\n--format\nvcd' >"$corpus/watch"
printf -- 'pulse\nstrobe\n--width\n1ms\n--count=3' >"$corpus/pulse"
printf -- '--virtual=demo,open:13\nwrite\nd0=1\ndata=0x55\ndir=in' >"$corpus/write"
printf -- 'selftest\n--plug\n1-13,2-15\n--json' >"$corpus/selftest"
run_targets() {
for target in build/fuzz/fuzz/*_fuzz; do
  echo "== fuzz: $(basename "$target") for ${seconds}s" >&2
  "$target" -max_total_time="$seconds" -max_len=4096 -print_final_stats=0 "$corpus" 2>&1 |
    grep -E '^(Done|#[0-9]+ +DONE)|ERROR|SUMMARY' || true
  [[ ${PIPESTATUS[0]} -eq 0 ]] || { echo "fuzz: $(basename "$target") failed" >&2; exit 1; }
done
}
stage "fuzz: run each target ${seconds} s" run_targets
