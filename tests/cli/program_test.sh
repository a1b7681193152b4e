#!/usr/bin/env bash
# pinlamp-cli from outside: exit statuses, a watch ended by a signal (or a
# flood of them) leaving a Value Change Dump that a real reader opens, and
# output that cannot be written.
set -euo pipefail
source "$(dirname "$0")/program_harness.sh"

expect_status 0 --help
grep -q '^Usage: pinlamp-cli' out.txt || fail "--help"
expect_status 0 --version
grep -qE '^pinlamp-cli [0-9]+\.[0-9]+' out.txt || fail "--version"
expect_status 2 frob
[[ $(head -1 err.txt) == "pinlamp-cli: unknown command 'frob'" && ! -s out.txt ]] || fail "unknown command"
expect_status 2 --virtual write d0=1 nosuch=1
expect_status 2 --virtual=bogus read
expect_status 0 --virtual read --json
grep -q '"lines": \[' out.txt || fail "read --json"
expect_status 0 --virtual --port LPT2 write d0=1 strobe=1
expect_status 1 --virtual --port LPT3 read
grep -q 'no port answers at LPT3' err.txt || fail "absent port"

# Closed standard streams are opened on /dev/null before anything else, so
# that no text lands in a file (or a port) that took their number.
"$program" --virtual watch --for 20ms --output closed.csv 2>&- || fail "watch with stderr closed"
grep -q 'samples in' closed.csv && fail "the summary went into the record"
"$program" --virtual read --json <&- >&- 2>&- || fail "read with every stream closed"

# A full disk: the record cannot be written, and the tool says so.
expect_status 1 --virtual watch --for 10ms --output /dev/full
grep -q 'cannot write /dev/full: ' err.txt || fail "full disk"

# Standard output closed early by its reader.
status=0
"$program" --virtual watch --for 200ms --interval 1ms 2>err.txt | head -c 1 >/dev/null || status=$?
grep -q 'samples in' err.txt || fail "a closed pipe ends the watch without its summary"

# Waits until the process handles SIGTERM, then until its record has begun;
# generous, for a machine that is busy with other work.
wait_for_watch() {
  local mask
  for _ in $(seq 600); do
    mask=$(awk '/^SigCgt:/ {print $2}' /proc/$1/status 2>/dev/null || true)
    if [[ -n "$mask" ]] && (( (0x$mask >> 14) & 1 )) && grep -q enddefinitions "$2" 2>/dev/null; then
      return 0
    fi
    sleep 0.05
  done
  fail "the watch never started"
}

check_vcd() {
  tail -1 "$1" | grep -qE '^#[0-9]+$' || fail "$2: the record does not end with its end time"
  sigrok-cli -I vcd -i "$1" --show >show.txt 2>&1 || fail "$2: sigrok-cli cannot read it: $(cat show.txt)"
  for line in ack busy paperend select error; do
    grep -q -- "- $line: logic" show.txt || fail "$2: no channel $line"
  done
  sigrok-cli -I vcd -i "$1" -O vcd >/dev/null 2>&1 || fail "$2: sigrok-cli cannot convert it"
}

for signal in TERM INT HUP; do
  "$program" --virtual watch --format vcd --output "$signal.vcd" 2>err.txt & pid=$!
  wait_for_watch $pid "$signal.vcd"
  kill -$signal $pid
  status=0; wait $pid || status=$?
  [[ $status -eq 0 ]] || fail "SIG$signal: status $status"
  grep -q 'samples in .* changes recorded' err.txt || fail "SIG$signal: no summary"
  check_vcd "$signal.vcd" "SIG$signal"
done

# A flood of signals ends the watch once, with the record whole.
"$program" --virtual watch --format vcd --output flood.vcd 2>err.txt & pid=$!
wait_for_watch $pid flood.vcd
for _ in $(seq 2000); do kill -TERM $pid 2>/dev/null || break; done
status=0; wait $pid || status=$?
[[ $status -eq 0 ]] || fail "flood: status $status"
check_vcd flood.vcd flood
# The counter steps pin 15 (error, the last column) every millisecond: a
# watch of one second records its changes (loosely here: a busy machine can
# keep the watch from running; the benchmark gives the figure).
expect_status 0 --virtual=counter watch --for 1s --format csv
changes=$(awk -F, 'NR > 2 && $NF != last {n++} {last = $NF} END {print n + 0}' out.txt)
(( changes >= 20 && changes <= 1025 )) || fail "counter: $changes changes of pin 15 in 1 s"
echo "pinlamp-cli: ok"
