#!/usr/bin/env bash
# The pinlamp program from outside: its options, the close that SIGTERM and
# SIGINT ask for, and its report on a machine without a parallel port.
set -euo pipefail
program=$1
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }

"$program" --help | grep -q '^Usage: pinlamp' || fail "--help"
"$program" --version | grep -qE '^pinlamp [0-9]+\.[0-9]+' || fail "--version"
status=0; "$program" --bogus 2>err.txt || status=$?
[[ $status -eq 2 ]] && grep -q "unknown option '--bogus'" err.txt || fail "an unknown option"
status=0; "$program" --virtual=bogus 2>err.txt || status=$?
[[ $status -eq 2 ]] && grep -q "unknown scenario 'bogus'" err.txt || fail "an unknown scenario"

# Waits until the program catches SIGTERM, so that a signal sent then is
# its own to handle rather than the default end.
wait_for_handler() {
  local mask
  for _ in $(seq 100); do
    mask=$(awk '/^SigCgt:/ {print $2}' /proc/$1/status 2>/dev/null || true)
    [[ -n "$mask" ]] && (( (0x$mask >> 14) & 1 )) && return 0
    sleep 0.1
  done
  fail "the program never set up its signal handling"
}

run_until_started() {
  "$program" --virtual 2>/dev/null & pid=$!
  wait_for_handler $pid
  for _ in $(seq 100); do [[ -s Config.txt ]] && break; sleep 0.1; done
  sleep 0.3
}

for signal in TERM INT; do
  printf 'Port: LPT2' >Config.txt
  run_until_started
  kill -$signal $pid
  status=0; wait $pid || status=$?
  [[ $status -eq 0 ]] || fail "SIG$signal: exit status $status"
  [[ "$(od -An -c Config.txt | tr -s ' ')" == " P o r t : L P T 2 \r \n" ]] ||
    fail "SIG$signal: Config.txt holds $(od -An -c Config.txt)"
done

# A close that cannot save the settings leaves the window open.
rm -f Config.txt
run_until_started
rm Config.txt && mkdir Config.txt
kill -TERM $pid
sleep 1
kill -0 $pid 2>/dev/null || fail "the window closed although Config.txt could not be written"
kill -KILL $pid; wait $pid 2>/dev/null || true
rmdir Config.txt

# Without --virtual on a machine without a parallel port: the reason on
# stderr and the start-up error box. A signal closes the box; the program
# then ends by itself, without saving its settings.
if [[ ! -d /proc/sys/dev/parport ]]; then
  printf 'Port: LPT2' >Config.txt
  "$program" 2>err.txt & pid=$!
  wait_for_handler $pid
  for _ in $(seq 100); do grep -q "no parallel port" err.txt && break; sleep 0.1; done
  sleep 0.5
  kill -0 $pid 2>/dev/null || fail "the start-up error box did not wait for the user"
  kill -TERM $pid
  status=0; wait $pid || status=$?
  [[ $status -eq 0 ]] || fail "start-up error: exit status $status"
  grep -q "no parallel port at 0x3BC, 0x378 or 0x278; load parport_pc" err.txt ||
    fail "no reason given for the missing port: $(cat err.txt)"
  [[ "$(cat Config.txt)" == "Port: LPT2" ]] || fail "Config.txt was rewritten after the start-up error"
fi

echo "program: ok"
