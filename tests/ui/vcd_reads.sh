#!/usr/bin/env bash
# A VCD that the trace window saved opens in a reader of its own: sigrok-cli
# reads it and finds pin 15's counter bit changing.
#   vcd_reads.sh FILE
set -euo pipefail
file=$1
command -v sigrok-cli >/dev/null || { echo "SKIP: no sigrok-cli here" >&2; exit 77; }
[[ -s "$file" ]] || { echo "FAIL: no VCD at $file" >&2; exit 1; }
out=$(sigrok-cli -I vcd -i "$file" -O bits 2>&1) || { echo "FAIL: sigrok-cli: $out" >&2; exit 1; }
# One row of bits per channel: the error line's must hold both levels.
row=$(grep -E '^error:' <<<"$out" | tr -d ' ' | cut -d: -f2 | tr -d '\n')
[[ "$row" == *0* && "$row" == *1* ]] || { echo "FAIL: no edges of error in: ${out:0:400}" >&2; exit 1; }
echo "vcd: sigrok-cli reads $(basename "$file") with pin 15 changing"
