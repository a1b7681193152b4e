#!/usr/bin/env bash
# The pinlamp program from outside: its options, the close that SIGTERM,
# SIGINT and SIGHUP ask for (also in a flood, also when the settings cannot
# be saved), no display, a closed stderr, and its report on a machine
# without a parallel port.
set -euo pipefail
program=$1
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*"; exit 1; }

"$program" --help | grep -q "^Usage: pinlamp" || fail "--help"
"$program" --help | grep -q "^  counter " || fail "--help does not list the scenarios"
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

# Waits for the program to end by itself; fails when it does not.
wait_for_end() {
  for _ in $(seq 600); do kill -0 $1 2>/dev/null || break; sleep 0.1; done
  if kill -0 $1 2>/dev/null; then
    local where; where=$(cat /proc/$1/wchan 2>/dev/null || true)
    kill -KILL $1; wait $1 2>/dev/null || true
    fail "$2: the program did not end (waiting in ${where:-?})"
  fi
}

# --trace opens the trace beside the window, sampling on a thread of its
# own; a close ends the thread with the window, and the program ends.
rm -f Config.txt
"$program" --virtual=counter --trace 2>err.txt & pid=$!
wait_for_handler $pid
for _ in $(seq 100); do [[ -s Config.txt ]] && break; sleep 0.1; done
sleep 1
threads=$(ls /proc/$pid/task | wc -l)
kill -TERM $pid
wait_for_end $pid "--trace"
status=0; wait $pid || status=$?
[[ $status -eq 0 ]] || fail "--trace: exit status $status: $(cat err.txt)"
[[ "$(tr -d "\r" <Config.txt)" == "Port: LPT1" ]] || fail "--trace: the port choice was not kept"
"$program" --help | grep -q "^  --trace " || fail "--help does not name --trace"
# Without the trace the window runs one thread fewer: the sampler's.
"$program" --virtual=counter 2>/dev/null & pid=$!
wait_for_handler $pid
sleep 1
without=$(ls /proc/$pid/task | wc -l)
kill -TERM $pid
wait_for_end $pid "without --trace"
wait $pid || true
(( threads == without + 1 )) || fail "--trace: $threads threads, against $without without it"

expect_saved() {
  [[ "$(od -An -c Config.txt | tr -s ' ')" == " P o r t : L P T 2 \r \n" ]] ||
    fail "$1: Config.txt holds $(od -An -c Config.txt | head -3)"
}

for signal in TERM INT HUP; do
  printf 'Port: LPT2' >Config.txt
  run_until_started
  kill -$signal $pid
  wait_for_end $pid "SIG$signal"
  status=0; wait $pid || status=$?
  [[ $status -eq 0 ]] || fail "SIG$signal: exit status $status"
  expect_saved "SIG$signal"
done

# A flood of signals from the moment the program handles them, while
# start-up still reads a long first line: the handler must never block.
printf 'Port: LPT2' >Config.txt
truncate -s 64M Config.txt
"$program" --virtual 2>/dev/null & pid=$!
wait_for_handler $pid
# Senders that go on until the program has ended and been reaped.
for _ in 1 2; do
  perl -e '1 while kill("TERM", $ARGV[0])' $pid &
done
wait_for_end $pid "a flood of SIGTERM"
status=0; wait $pid || status=$?
[[ $status -eq 0 ]] || fail "a flood of SIGTERM: exit status $status"
wait
expect_saved "a flood of SIGTERM"

# A signal ends the program also when the settings cannot be saved: one
# line says what failed, why and where, and the status is 1.
rm -f Config.txt
"$program" --virtual 2>err.txt & pid=$!
wait_for_handler $pid
for _ in $(seq 100); do [[ -s Config.txt ]] && break; sleep 0.1; done
rm Config.txt && mkdir Config.txt
kill -TERM $pid
wait_for_end $pid "SIGTERM with Config.txt unwritable"
status=0; wait $pid || status=$?
[[ $status -eq 1 ]] || fail "SIGTERM with Config.txt unwritable: exit status $status"
[[ $(grep -c '^pinlamp:' err.txt) -eq 1 ]] &&
  grep -qxF "pinlamp: the port choice was not saved: cannot create $(pwd -P)/Config.txt: Is a directory" err.txt ||
  fail "SIGTERM with Config.txt unwritable: $(cat err.txt)"
rmdir Config.txt

# Settings beyond the file size limit fail to save as on a full disk: one
# line says so, the status is 1, the old settings stay and nothing is left
# beside them. The limit is the program's alone, so that its report reaches
# err.txt through a reader that has none.
printf 'Port: LPT1' >Config.txt
mkfifo errors
cat errors >err.txt & reader=$!
(ulimit -f 0; exec "$program" --virtual 2>errors) & pid=$!
wait_for_handler $pid
sleep 0.5
kill -TERM $pid
wait_for_end $pid "SIGTERM over the file size limit"
status=0; wait $pid || status=$?
wait $reader
rm errors
[[ $status -eq 1 ]] || fail "SIGTERM over the file size limit: exit status $status: $(cat err.txt)"
[[ $(grep -c '^pinlamp:' err.txt) -eq 1 ]] &&
  grep -qxF "pinlamp: the port choice was not saved: cannot save $(pwd -P)/Config.txt: File too large" err.txt ||
  fail "SIGTERM over the file size limit: $(cat err.txt)"
[[ "$(cat Config.txt)" == "Port: LPT1" ]] || fail "the settings were not kept over the file size limit"
! compgen -G "Config.txt.*" >/dev/null || fail "a partial settings file was left: $(ls)"

# No display, or one that cannot be reached: a line that says so, status 1,
# no core dump.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --virtual 2>err.txt || status=$?
[[ $status -eq 1 && $(wc -l <err.txt) -eq 1 ]] &&
  grep -q "^pinlamp: no display to open the window on; set DISPLAY" err.txt ||
  fail "no display: exit status $status, $(cat err.txt)"
status=0
env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:31999 "$program" --virtual 2>err.txt || status=$?
[[ $status -eq 1 ]] && grep -q "^pinlamp: cannot open the window" err.txt ||
  fail "an unreachable display: exit status $status, $(cat err.txt)"

# With stderr a closed pipe the report is lost, and the program goes on.
if [[ ! -d /proc/sys/dev/parport ]]; then
  printf 'Port: LPT2' >Config.txt
  exec 3> >(:)
  sleep 0.2
  "$program" 2>&3 & pid=$!
  exec 3>&-
  wait_for_handler $pid
  sleep 1
  kill -0 $pid 2>/dev/null || { status=0; wait $pid || status=$?; fail "stderr a closed pipe: exit status $status"; }
  kill -TERM $pid
  wait_for_end $pid "stderr a closed pipe"
  status=0; wait $pid || status=$?
  [[ $status -eq 0 ]] || fail "stderr a closed pipe: exit status $status"

  "$program" 2>err.txt & pid=$!
  wait_for_handler $pid
  for _ in $(seq 100); do grep -q "no port at 0x278" err.txt && break; sleep 0.1; done
  sleep 0.5
  kill -0 $pid 2>/dev/null || fail "the start-up error box did not wait for the user"
  kill -TERM $pid
  status=0; wait $pid || status=$?
  [[ $status -eq 0 ]] || fail "start-up error: exit status $status"
  # Each menu entry's port, with the fix.
  for base in 0x378 0x278; do
    grep -qE "no port at $base: the kernel lists none in .*; (load parport_pc|parport_pc is loaded)" err.txt ||
      fail "no reason given for the missing port at $base: $(cat err.txt)"
  done
  [[ "$(cat Config.txt)" == "Port: LPT2" ]] || fail "Config.txt was rewritten after the start-up error"
fi

echo "program: ok"
