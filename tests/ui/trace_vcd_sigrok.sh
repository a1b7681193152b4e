#!/usr/bin/env bash
# The VCD that the trace window saved (by the cases every view passes)
# opens in sigrok-cli with the 17 lines and the wire that marks what was
# not seen, and holds the counter's edges:
# pin 15 changes every millisecond, so a 1 s span holds hundreds.
# Usage: trace_vcd_sigrok.sh FILE
set -euo pipefail
file=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -s $file ]] || fail "no record at $file"
command -v sigrok-cli >/dev/null || fail "sigrok-cli is not installed (scripts/setup.sh installs it)"
show=$(sigrok-cli -I vcd -i "$file" --show 2>&1) || fail "sigrok-cli cannot read it: $show"
grep -q '^Channels: 18$' <<<"$show" || fail "not 18 channels: $show"
for line in strobe d0 d7 ack busy paperend select autolf error init selectin unseen; do
  grep -q -- "- $line: logic" <<<"$show" || fail "no channel $line"
done
converted=$(sigrok-cli -I vcd -i "$file" -O vcd 2>&1) || fail "sigrok-cli cannot convert it"
id=$(awk '$1 == "$var" && $5 == "error" { print $4 }' <<<"$converted")
[[ -n $id ]] || fail "sigrok-cli's record names no error wire"
changes=$(tr ' ' '\n' <<<"$converted" | grep -cxF -e "0$id" -e "1$id" || true)
(( changes >= 500 )) || fail "sigrok-cli sees $changes changes of pin 15 in the span"
echo "sigrok-cli reads the trace's VCD: 18 channels, $changes changes of pin 15"
