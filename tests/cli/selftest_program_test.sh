#!/usr/bin/env bash
# pinlamp-cli selftest, pulse and pattern from outside: exit statuses on a
# good and a faulty virtual PC, and generators ended by a signal (or a
# flood of them) that still report and exit cleanly.
set -euo pipefail
man_page=$(cd "$(dirname "$0")/../../docs" && pwd)/pinlamp-cli.1.in
source "$(dirname "$0")/program_harness.sh"

expect_status 0 --virtual selftest
grep -q '^selftest on LPT1 (0x378): PASS' out.txt || fail "selftest pass line"
expect_status 0 --virtual --port LPT2 selftest --json
grep -q '"result": "pass"' out.txt || fail "selftest --json"
expect_status 1 --virtual=demo,open:13,short:14-16 selftest
grep -q '^1     1-13   Strobe -> Select    open (or stuck at 1)$' out.txt || fail "open loop"
grep -q '^5     14-12  AutoLF -> PaperEnd  shorted to pin 16 (Init)$' out.txt || fail "short"
expect_status 1 --virtual=no-plug selftest
grep -q 'is the plug in?' out.txt || fail "no plug"
expect_status 1 --virtual --port LPT3 selftest
expect_status 2 --virtual selftest --plug 1-2

# Faults no loop reaches: still a pass, with the pins it could not test
# beside it, or a data line named when it reads low turned around.
expect_status 0 --virtual=demo,short:3-4 selftest
pass='^selftest on LPT1 (0x378): PASS (5 loops, data latch, direction OK)'
grep -q "$pass; untested pins: 3, 4, 5, 6, 7, 8, 9\$" out.txt ||
  fail "short:3-4 pass line: $(tail -1 out.txt)"
expect_status 1 --virtual=demo,stuck:9=0 selftest
grep -q '^possibly stuck low: pin 9 (DATA 7)$' out.txt || fail "stuck:9=0: $(cat out.txt)"

# The manual names every member of the JSON object, those inside it too.
expect_status 1 --virtual=demo,stuck:9=0 selftest --json
members=$(grep -oE '"[a-z_]+":' out.txt | tr -d '":' | sort -u)
grep -qx untested_pins <<<"$members" || fail "selftest --json has no untested_pins"
grep -qx possibly_stuck_low <<<"$members" || fail "selftest --json has no possibly_stuck_low"
for member in $members; do
  grep -qE "^\.[BIR]+ +(\( )?$member( |\$)|\\\\fB$member\\\\fR" "$man_page" ||
    fail "the manual does not name selftest's JSON member $member"
done
expect_status 2 --virtual pulse ack --width 1ms
expect_status 2 --virtual pattern zigzag

# kept_or_said STATUS INTERVAL: a generator on this machine's own clock
# exits 0 having kept its time, or, where the machine held it back (a busy
# one cannot keep a 100 us step), 1 with one line on standard error that
# says so, the same as its summary's; nothing else.
kept_or_said() {
  [[ $1 -eq 0 && ! -s err.txt ]] && return 0
  [[ $1 -eq 1 && $(wc -l <err.txt) -eq 1 ]] || return 1
  grep -q "^pinlamp-cli: $2 not kept: " err.txt && grep -qxF "$(sed 's/^pinlamp-cli: //' err.txt)" out.txt
}

status=0
"$program" --virtual pattern count --step 100us --count 50 >out.txt 2>err.txt || status=$?
kept_or_said $status step || fail "pattern count gave status $status: $(cat err.txt)"
grep -q '^50 steps' out.txt || fail "pattern count"

# Ended by one signal, then by a flood: each run reports and exits as its
# timing says.
for signals in 1 50; do
  "$program" --virtual pulse strobe --width 200us --period 1ms >out.txt 2>err.txt &
  pid=$!
  sleep 0.5
  for ((i = 0; i < signals; i++)); do kill -TERM $pid 2>/dev/null || true; done
  status=0
  wait $pid || status=$?
  kept_or_said $status period || fail "pulse after $signals SIGTERM gave $status: $(cat err.txt)"
  grep -q ', stopped$' out.txt || fail "pulse after $signals SIGTERM: $(cat out.txt)"
  grep -q '^achieved period: mean ' out.txt || fail "pulse report after $signals SIGTERM"
done
echo "selftest, pulse and pattern from outside: OK"
