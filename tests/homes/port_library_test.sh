#!/usr/bin/env bash
# The second way to the port, under Wine (and Xvfb for the window): the
# programs beside a stand-in for the signed port-I/O library and with no
# driver file reach the port through it, at a standard base and at 0xD010;
# a copy in the current folder only is never loaded; a copy without an
# export, or whose driver is closed, gives the start-up box with the driver
# path's code. Runs inside a Wine session with a display.
#   port_library_test.sh PINLAMP_CLI_EXE PINLAMP_EXE STANDIN_DLL PARTIAL_STANDIN_DLL
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/../ui/wine_window.sh"
cli_exe=$(realpath "$1") exe=$(realpath "$2") standin=$(realpath "$3") partial=$(realpath "$4")
library=$(basename "$standin")
fail() { echo "FAIL: $*" >&2; [[ -f "$log" ]] && sed 's/^/  log: /' "$log" | head -20 >&2; exit 1; }

program=$work/program
mkdir -p "$program" "$work/current"
cp "$cli_exe" "$exe" "$program/"
export PINLAMP_STANDIN_LOG=$work/log.txt
log=$PINLAMP_STANDIN_LOG
cd "$work/current"
unset PINLAMP_STANDIN_DRIVER

# The library is not there: the driver path's code, and one line on the library.
status=0; wine "$program/pinlamp-cli.exe" read >out.txt 2>err.txt || status=$?
[[ $status -eq 1 ]] || fail "no library: exit status $status"
grep -q 'error 2' err.txt || fail "no library: not the driver path's code: $(cat err.txt)"
grep -q "$library" err.txt || fail "no library: the library is not named: $(cat err.txt)"
# The advice in the order it can work: on 64-bit Windows, which never loads
# the unsigned driver, the library first and no driver advice; on 32-bit
# Windows the driver first.
windows_width=32
wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' \
  /v PROCESSOR_ARCHITECTURE 2>/dev/null | grep -q AMD64 && windows_width=64
if [[ $windows_width -eq 64 ]]; then
  head -1 err.txt | grep -q "^pinlamp-cli: put the signed port-I/O library's $library at " ||
    fail "64-bit Windows: the library is not the first advice: $(cat err.txt)"
  grep -q "64-bit Windows loads no unsigned driver" err.txt ||
    fail "64-bit Windows: the driver's line: $(cat err.txt)"
  grep -qi "administrator" err.txt && fail "64-bit Windows: driver advice that cannot work: $(cat err.txt)"
else
  grep -q "beside the program and run it as administrator" err.txt ||
    fail "32-bit Windows: no driver advice: $(cat err.txt)"
  grep -q "another way: put the signed port-I/O library's $library at " err.txt ||
    fail "32-bit Windows: the library is not the second advice: $(cat err.txt)"
fi
# Nor another base, which only the library reaches: said by that base.
status=0; wine "$program/pinlamp-cli.exe" --port 0xD010 read >out.txt 2>err.txt || status=$?
[[ $status -eq 1 ]] || fail "no library, 0xD010: exit status $status"
grep -q "no way to 0xD010: the port driver reaches 0x3BC, 0x378 and 0x278 only; .*$library" err.txt ||
  fail "no library, 0xD010: $(cat err.txt)"

# Beside the program: the tool reads LPT1 through it and says so.
cp "$standin" "$program/"
: >"$log"
status=0; wine "$program/pinlamp-cli.exe" read >out.txt 2>err.txt || status=$?
[[ $status -eq 0 ]] || fail "read through the library: exit status $status: $(cat err.txt)"
grep -q "^reached through the port-I/O library .*$library" out.txt ||
  fail "read does not say the way: $(cat out.txt)"
grep -qi "^loaded .*program.$library\$" "$log" || fail "the copy beside the program was not loaded"
for address in 0x0378 0x0379 0x037A; do
  grep -q "^in $address " "$log" || fail "read did not reach $address"
done
status=0; wine "$program/pinlamp-cli.exe" list >out.txt 2>err.txt || status=$?
grep -q "^reached through the port-I/O library" out.txt || fail "list does not say the way"

# Any base: --port 0xD010 writes and reads 0xD010's registers, and no
# register of the standard LPT1.
: >"$log"
status=0; wine "$program/pinlamp-cli.exe" --port 0xD010 write data=0x5A >out.txt 2>err.txt || status=$?
[[ $status -eq 0 ]] || fail "write at 0xD010: exit status $status: $(cat err.txt)"
grep -q '^out 0xD010 0x5A$' "$log" || fail "write at 0xD010 did not reach 0xD010"
grep -q ' 0x037[89A] ' "$log" && fail "write at 0xD010 reached LPT1's standard base"

# The window: LPT1 reaches 0xD010 through the library, no start-up box;
# Alt+F4 puts the port back and saves.
: >"$log"
wine "$program/pinlamp.exe" --lpt1 0xD010 >out.txt 2>err.txt &
pid=$!
window=$(wait_window Pinlamp) || fail "window at 0xD010: no window"
xdotool search --onlyvisible --name '^ERROR$' >/dev/null 2>&1 && fail "window at 0xD010: a start-up box"
grep -q "LPT1 reaches the port at 0xD010" err.txt || fail "window at 0xD010: the note on stderr"
xdotool windowfocus --sync "$window" key alt+F4
wait_exit "window at 0xD010"
[[ $status -eq 0 ]] || fail "window at 0xD010: exit status $status"
grep -q '^out 0xD010 ' "$log" || fail "the window did not reach 0xD010"

# The start-up box with the driver path's code, when the library cannot be used.
startup_box() {
  local what=$1
  wine "$program/pinlamp.exe" >out.txt 2>err.txt &
  pid=$!
  box=$(wait_window ERROR) || fail "$what: no start-up box"
  xdotool search --onlyvisible --name '^Pinlamp$' >/dev/null 2>&1 && fail "$what: the window showed"
  xdotool windowfocus --sync "$box" key Return
  wait_exit "$what"
}

# Only in the current folder: never loaded.
rm "$program/$library"
cp "$standin" "$work/current/"
: >"$log"
startup_box "a library in the current folder only"
status=0; wine "$program/pinlamp-cli.exe" read >out.txt 2>err.txt || status=$?
[[ $status -eq 1 ]] && grep -q 'error 2' err.txt || fail "current folder: the tool $(cat err.txt)"
grep -q '^loaded' "$log" && fail "the copy in the current folder was loaded"
rm "$work/current/$library"

# Without an export.
cp "$partial" "$program/"
startup_box "a library without Out32"
status=0; wine "$program/pinlamp-cli.exe" read >out.txt 2>err.txt || status=$?
[[ $status -eq 1 ]] && grep -q 'error 2' err.txt || fail "without Out32: $(cat err.txt)"
grep -q "$library lacks the export Out32" err.txt || fail "without Out32 is not named: $(cat err.txt)"

# Its driver closed.
cp "$standin" "$program/"
export PINLAMP_STANDIN_DRIVER=closed
startup_box "a library whose driver is closed"
status=0; wine "$program/pinlamp-cli.exe" read >out.txt 2>err.txt || status=$?
[[ $status -eq 1 ]] && grep -q 'error 2' err.txt || fail "driver closed: $(cat err.txt)"
grep -q "$library is loaded, but its driver is not open" err.txt ||
  fail "a closed driver is not named: $(cat err.txt)"
grep -q "run the program once as administrator" err.txt ||
  fail "a closed driver with nothing that refuses it: $(cat err.txt)"

# Memory integrity and the vulnerable driver blocklist refuse the library's
# driver: list and read say which is on, and what the user can do.
integrity='HKLM\SYSTEM\CurrentControlSet\Control\DeviceGuard\Scenarios\HypervisorEnforcedCodeIntegrity'
blocklist='HKLM\SYSTEM\CurrentControlSet\Control\CI\Config'
set_flag() { wine reg add "$1" /v "$2" /t REG_DWORD /d "$3" /f >/dev/null 2>&1 || fail "reg add $1 $2"; }
#      integrity blocklist  what is said
while read -r on_integrity on_blocklist said; do
  set_flag "$integrity" Enabled "$on_integrity"
  set_flag "$blocklist" VulnerableDriverBlocklistEnable "$on_blocklist"
  for verb in read list; do
    status=0; wine "$program/pinlamp-cli.exe" $verb >out.txt 2>err.txt || status=$?
    [[ $status -eq 1 ]] || fail "$verb, $said: exit status $status"
    grep -q "Windows refuses the library's driver: $said; turn .* off in Windows Security (Device security, Core isolation) and restart, or use a 32-bit Windows PC" err.txt ||
      fail "$verb, $said: $(cat err.txt)"
    grep -q "administrator" err.txt && grep -q "run the program once as administrator" err.txt &&
      fail "$verb, $said: advice that cannot work: $(cat err.txt)"
  done
done <<'CASES'
1 0 memory integrity (Core isolation) is on
0 1 the vulnerable driver blocklist is on
1 1 memory integrity (Core isolation) is on and the vulnerable driver blocklist is on
CASES
wine reg delete "$integrity" /v Enabled /f >/dev/null 2>&1
wine reg delete "$blocklist" /v VulnerableDriverBlocklistEnable /f >/dev/null 2>&1
echo "port library: all checks passed"
