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
grep -q 'Licence: MIT' out.txt || fail "--version without the licence"
cp out.txt version.txt
expect_status 0 -V
cmp -s out.txt version.txt || fail "-V is not --version"
expect_status 2 frob
[[ $(head -1 err.txt) == "pinlamp-cli: unknown command 'frob'" && ! -s out.txt ]] || fail "unknown command"
expect_status 2 --virtual write d0=1 nosuch=1
expect_status 2 --virtual=bogus read
expect_status 2 --virtual=demo,stuck:13=0,stuck:13=1 read
grep -q "pin 13 would be held both low and high" err.txt || fail "contradicting faults"
expect_status 0 --virtual read --json
grep -q '"lines": \[' out.txt || fail "read --json"
expect_status 0 --virtual --port LPT2 write d0=1 strobe=1
expect_status 1 --virtual --port LPT3 read
grep -q 'no port answers at LPT3' err.txt || fail "absent port"

# A codes file is read once: from a pipe as /dev/stdin, and from a FIFO
# written once (a second open would wait for ever for another writer). The
# code is on from the start, however late a busy machine starts the record.
printf 'time_us,code\n0,5\n' >codes.csv
cat codes.csv | "$program" --virtual=no-plug,codes:/dev/stdin triggers --for 20ms --format csv \
  >out.txt 2>err.txt || fail "codes:/dev/stdin from a pipe: $(cat err.txt)"
grep -q '^5,' out.txt || fail "codes:/dev/stdin from a pipe drove no code: $(cat err.txt)"
mkfifo codes.fifo
cat codes.csv >codes.fifo &
status=0
timeout 20 "$program" --virtual=no-plug,codes:codes.fifo triggers --for 20ms --format csv \
  >out.txt 2>err.txt || status=$?
wait
[[ $status -eq 0 ]] || fail "codes:FIFO: status $status: $(cat err.txt)"
grep -q '^5,' out.txt || fail "codes:FIFO drove no code: $(cat err.txt)"
# A bad row is said with its control bytes escaped, and is bad input.
printf 'time_us,code\n1000,\033[2J\n' >codes.csv
expect_status 2 --virtual=no-plug,codes:codes.csv read
grep -qF "'\\x1B[2J' is no code" err.txt || fail "a control byte in a codes file: $(cat err.txt)"
! grep -q $'\033' err.txt || fail "the error holds a raw ESC"

# Closed standard streams are opened on /dev/null before anything else, so
# that no text lands in a file (or a port) that took their number.
"$program" --virtual watch --for 20ms --output closed.csv 2>&- || fail "watch with stderr closed"
grep -q 'samples in' closed.csv && fail "the summary went into the record"
"$program" --virtual read --json <&- >&- 2>&- || fail "read with every stream closed"

# A full disk: the record cannot be written, and the tool says so.
expect_status 1 --virtual watch --for 10ms --output /dev/full
grep -q 'cannot write /dev/full: ' err.txt || fail "full disk"

# A record that cannot be written whole (here a file size limit, as a full
# disk would) leaves the old file as it was, and no partial one beside it;
# in every format, and with the limit's signal left as the shell gives it.
# A 50 kHz square wave changes between most two samples, however few a busy
# machine lets the watch take, so the record outgrows the limit.
for format in text csv vcd; do
  echo "an older record" >kept.txt
  status=0
  (ulimit -f 4; exec "$program" --virtual=no-plug,clock:15=50000 watch --for 1s --format $format --output kept.txt) \
    >out.txt 2>err.txt || status=$?
  [[ $status -eq 1 ]] || fail "$format: a record over the size limit gave status $status: $(cat err.txt)"
  grep -q 'cannot write kept.txt: File too large' err.txt || fail "$format: size limit: $(cat err.txt)"
  [[ $(cat kept.txt) == "an older record" ]] || fail "$format: the old file was not kept"
  ! compgen -G "kept.txt.*" >/dev/null || fail "$format: a partial record was left: $(ls)"
done

# A name as long as a folder takes is written under exactly that name.
longest=$(printf 'n%.0s' $(seq 251)).csv
expect_status 0 --virtual watch --for 10ms --output "$longest"
[[ -s "$longest" ]] || fail "a 255-byte name: $(cat err.txt)"
rm "$longest"

# Standard output closed early by its reader.
status=0
"$program" --virtual watch --for 200ms --interval 1ms 2>err.txt | head -c 1 >/dev/null || status=$?
grep -q 'samples in' err.txt || fail "a closed pipe ends the watch without its summary"

# A reader that goes away while the inputs are quiet (nothing is written
# after the header) ends the watch all the same, and the failed output is
# said once.
status=0
timeout 20 "$program" --virtual=no-plug watch --format vcd 2>err.txt | head -2 >/dev/null ||
  status=$?
[[ $status -eq 1 ]] || fail "a watch whose reader left gave status $status: $(cat err.txt)"
[[ $(grep -c 'cannot write' err.txt) -eq 1 ]] || fail "the closed pipe said $(grep -c 'cannot write' err.txt) times"
grep -q '0 changes seen, 0 of them written before the output failed' err.txt ||
  fail "the summary after a closed pipe: $(cat err.txt)"
status=0
"$program" --virtual=counter watch --for 300ms >/dev/full 2>err.txt || status=$?
[[ $status -eq 1 && $(grep -c 'cannot write' err.txt) -eq 1 ]] ||
  fail "a full standard output gave status $status and said: $(cat err.txt)"
grep -q 'changes recorded' err.txt && fail "a full standard output claimed its changes recorded"

# A watch whose reader holds its output open and reads nothing: every stop
# signal ends it within a second or so (generous here), the port let go.
# Waits until the watch has filled what its reader would take.
wait_until_held_up() {
  for _ in $(seq 400); do
    grep -qE 'poll|pipe_write|wait' /proc/$1/wchan 2>/dev/null && return 0
    sleep 0.05
  done
  fail "the watch never filled its output"
}
stops_soon() {
  local pid=$1 what=$2
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  kill -KILL "$pid"
  fail "$what: still running 5 s after the stop"
}
# held_up SIGNAL OUTPUT REASON: the watch writes to a FIFO that its reader
# holds open and never reads, through --output or as its standard output;
# SIGNAL ends it with status 1 and REASON said.
# The reader is this shell: it opens the FIFO before the watch starts (a
# reader in a process of its own may come too late, and outlive a failure
# here waiting for a writer), and closes it after.
held_up() {
  local signal=$1 output=$2 reason=$3 pid status=0
  exec 7<>fifo
  if [[ $output == file ]]; then
    "$program" --virtual=counter watch --format csv --output fifo 2>err.txt 7<&- & pid=$!
  else
    "$program" --virtual=counter watch --format csv >fifo 2>err.txt 7<&- & pid=$!
  fi
  wait_until_held_up $pid
  kill -$signal $pid
  stops_soon $pid "SIG$signal, $output"
  wait $pid || status=$?
  exec 7<&-
  [[ $status -eq 1 ]] || fail "SIG$signal, $output: status $status"
  grep -q "$reason" err.txt || fail "SIG$signal, $output: $(cat err.txt)"
}
mkfifo fifo
for signal in TERM INT HUP; do
  held_up $signal file 'cannot write fifo: its reader took nothing'
done
held_up TERM standard-output 'cannot write the output: its reader took nothing'

# Waits until the process handles SIGTERM, then until its record has begun
# (beside the file, until the watch ends); generous, for a machine that is
# busy with other work.
wait_for_watch() {
  local mask
  for _ in $(seq 600); do
    mask=$(awk '/^SigCgt:/ {print $2}' /proc/$1/status 2>/dev/null || true)
    if [[ -n "$mask" ]] && (( (0x$mask >> 14) & 1 )) &&
       grep -qs enddefinitions "$2".*.new; then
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
  ! compgen -G "$signal.vcd.*" >/dev/null || fail "SIG$signal: the record was left beside the file"
done

# A watch killed outright leaves its record beside the file; the next watch
# of that file removes it, but not the record of a watch still running.
running= killed=
trap 'kill -KILL $running $killed 2>/dev/null; rm -rf "$work"' EXIT
"$program" --virtual watch --format vcd --output killed.vcd 2>/dev/null & running=$!
wait_for_watch $running "killed.vcd.$running"
"$program" --virtual watch --format vcd --output killed.vcd 2>/dev/null & killed=$!
wait_for_watch $killed "killed.vcd.$killed"
kill -KILL $killed
wait $killed || true
compgen -G "killed.vcd.$killed.*.new" >/dev/null || fail "kill -9 left nothing to clear: $(ls)"
status=0
"$program" --virtual watch --for 10ms --format vcd --output killed.vcd 2>err.txt || status=$?
left=$(ls)
kill -TERM $running
[[ $status -eq 0 ]] || fail "a watch after kill -9: status $status: $(cat err.txt)"
check_vcd killed.vcd "after kill -9"
[[ $left != *"killed.vcd.$killed."* ]] || fail "the killed watch's record was left: $left"
[[ $left == *"killed.vcd.$running."*".new"* ]] || fail "a running watch's record was taken: $left"
status=0; wait $running || status=$?
[[ $status -eq 0 ]] || fail "the running watch: status $status"
! compgen -G "killed.vcd.*" >/dev/null || fail "records left beside killed.vcd: $(ls)"
trap 'rm -rf "$work"' EXIT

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
# Rows that say what the watch did not see are no change.
changes=$(awk -F, '$1 == "unseen" {next} NR > 2 && $NF != last {n++} {last = $NF} END {print n + 0}' out.txt)
(( changes >= 20 && changes <= 1025 )) || fail "counter: $changes changes of pin 15 in 1 s"
echo "pinlamp-cli: ok"
