#!/usr/bin/env bash
# pinlamp.exe from outside, under Wine and Xvfb, as a user drives it: its
# options, keys on the virtual PC's lamps (read from screenshots), the
# close that saves Config.txt, the end of the session, and the start-up
# boxes. Runs inside a Wine session with a display (scripts/wine-session.sh).
#   win32_program_test.sh PINLAMP_EXE [SCREENSHOT_FOLDER]
set -euo pipefail
source "$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine_window.sh"
exe=$(realpath "$1")
shots=${2:-}
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }
magick=/usr/bin/convert # the real one: the first on PATH may be a stand-in


start() {
  wine "$exe" "$@" >out.txt 2>err.txt &
  pid=$!
}

shot() {
  import -window root "$1"
  [[ -n "$shots" ]] && cp "$1" "$shots/" || true
}

# Pixels of the lamps' red in a place of the client area (form pixels).
red_pixels() {
  local image=$1 left=$2 top=$3 width=$4 height=$5
  "$magick" "$image" -crop "${width}x${height}+$((client_x + left))+$((client_y + top))" +repage \
    -fx 'r > 0.8 && g < 0.3 && b < 0.3' -format '%[fx:round(mean*w*h)]' info:
}

# Where the client area lies on the screen: Wine without a window manager
# draws no frame, so the X window is the menu bar and the client area.
locate_client() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  client_x=$X
  client_y=$((Y + HEIGHT - 375))
}

# A self-contained program: only DLLs that every Windows has (setupapi and
# cfgmgr32 come with the system's knowledge of its ports, shared with
# pinlamp-cli; import_check.sh checks each function against Windows 7).
system_dlls='^(kernel32|user32|gdi32|comctl32|comdlg32|shell32|advapi32|winmm|msvcrt|setupapi|cfgmgr32)\.dll$'
for dll in $(x86_64-w64-mingw32-objdump -p "$exe" | awk '/DLL Name:/ {print $3}'); do
  [[ "${dll,,}" =~ $system_dlls ]] || fail "pinlamp.exe needs $dll"
done

# Options: written where the output is redirected (a pipe, a file), the
# usage listing every option and scenario as the Linux program's does.
wine "$exe" --help >help.txt || fail "--help: exit status"
for expected in '^Usage: pinlamp' '--lpt1 PORT, --lpt2 PORT' '^ *--trace ' '^ *no-driver ' '^ *win9x '; do
  grep -q -e "$expected" help.txt || fail "--help lacks $expected"
done
wine "$exe" '/?' | grep -q '^Usage: pinlamp' || fail "/?"
wine "$exe" --version | grep -qE '^pinlamp [0-9]+\.[0-9]+' || fail "--version"
# Typed in a console (here: output to no file or pipe), in a box, as
# Windows GUI programs do.
wine "$exe" --version </dev/null >/dev/null 2>&1 &
pid=$!
box=$(wait_window pinlamp) || fail "--version without redirection: no box"
xdotool windowfocus --sync "$box" key Return
wait_exit "--version box"
[[ $status -eq 0 ]] || fail "--version box: exit status $status"
# The help in a box too, laid out for it (window_options_test checks the
# words): a box that the user closes, exit status 0.
wine "$exe" --help </dev/null >/dev/null 2>&1 &
pid=$!
box=$(wait_window pinlamp) || fail "--help without redirection: no box"
shot help-box.png
xdotool windowfocus --sync "$box" key Return
wait_exit "--help box"
[[ $status -eq 0 ]] || fail "--help box: exit status $status"
status=0; wine "$exe" --bogus 2>err.txt || status=$?
[[ $status -eq 2 ]] && grep -q "unknown option '--bogus'" err.txt || fail "an unknown option"
status=0; wine "$exe" --virtual=bogus 2>err.txt || status=$?
[[ $status -eq 2 ]] && grep -q "bogus" err.txt || fail "an unknown scenario"

# Space on DATA 0, Tab to Strobe and Space: the loopback plug lights Error
# and Select. Alt+F4 closes the window and writes the port's setting.
start --virtual
window=$(wait_window Pinlamp) || fail "no window"
locate_client "$window"
xdotool windowfocus --sync "$window"
xdotool key space
for _ in $(seq 9); do xdotool key Tab; done
xdotool key space
lit=""
for _ in $(seq 50); do
  shot lamps.png
  error=$(red_pixels lamps.png 296 312 40 16)
  select=$(red_pixels lamps.png 296 288 40 16)
  data0=$(red_pixels lamps.png 112 52 40 16)
  [[ $error -gt 0 && $select -gt 0 && $data0 -gt 0 ]] && { lit=yes; break; }
  sleep 0.2
done
[[ -n "$lit" ]] || fail "DATA 0 and Strobe did not light Error and Select"
for unlit in "216 Ack" "240 Busy" "264 PaperEnd"; do
  set -- $unlit
  [[ $(red_pixels lamps.png 296 "$1" 40 16) -eq 0 ]] || fail "$2 lit without a reason"
done
xdotool key alt+F4
wait_exit "Alt+F4"
[[ $status -eq 0 ]] || fail "Alt+F4: exit status $status"
[[ "$(od -An -c Config.txt | tr -s ' ')" == " P o r t : L P T 1 \r \n" ]] ||
  fail "Alt+F4: Config.txt holds $(od -An -c Config.txt)"

# --trace opens the trace beside the window at start-up. Alt+F4 closes the
# active window: the trace alone, then its menu item opens it again. The
# window's close with the trace open ends the program as before.
start --virtual=counter --trace
window=$(wait_window Pinlamp) || fail "--trace: no window"
trace=$(wait_window 'Осциллограмма — Pinlamp') || fail "--trace: no trace window"
shot trace.png
xdotool windowfocus --sync "$trace" key alt+F4
for _ in $(seq 100); do
  xdotool search --onlyvisible --name '^Осциллограмма' >/dev/null 2>&1 || break
  sleep 0.1
done
xdotool search --onlyvisible --name '^Осциллограмма' >/dev/null 2>&1 && fail "Alt+F4 left the trace open"
kill -0 "$pid" 2>/dev/null || fail "Alt+F4 on the trace ended the program"
locate_client "$window"
# The menu bar lies above the client area; its last item is the trace's.
xdotool mousemove $((X + 185)) $(((Y + client_y) / 2)) click 1
wait_window 'Осциллограмма — Pinlamp' >/dev/null || fail "the menu item opened no trace"
# A click on the form's empty face makes it the active window.
xdotool mousemove $((client_x + 362)) $((client_y + 345)) click 1
xdotool windowfocus --sync "$window" key alt+F4
wait_exit "--trace, Alt+F4"
[[ $status -eq 0 ]] || fail "--trace, Alt+F4: exit status $status"
[[ "$(od -An -c Config.txt | tr -s ' ')" == " P o r t : L P T 1 \r \n" ]] ||
  fail "--trace, Alt+F4: Config.txt holds $(od -An -c Config.txt)"
rm -f Config.txt

# The end of the session saves as the user's close does; a setting that
# cannot be saved is said on stderr and ends the program with status 1.
printf 'Port: LPT2' >Config.txt
start --virtual
wait_window Pinlamp >/dev/null || fail "no window"
wine wineboot --end-session >/dev/null 2>&1
wait_exit "end of session"
[[ $status -eq 0 ]] || fail "end of session: exit status $status"
[[ "$(od -An -c Config.txt | tr -s ' ')" == " P o r t : L P T 2 \r \n" ]] ||
  fail "end of session: Config.txt holds $(od -An -c Config.txt)"
rm Config.txt
start --virtual
wait_window Pinlamp >/dev/null || fail "no window"
for _ in $(seq 100); do [[ -e Config.txt ]] && break; sleep 0.1; done
rm -f Config.txt && mkdir Config.txt
wine wineboot --end-session >/dev/null 2>&1
wait_exit "end of session, Config.txt unwritable"
[[ $status -eq 1 ]] || fail "end of session, Config.txt unwritable: exit status $status"
grep -q '^pinlamp: ' err.txt || fail "end of session, Config.txt unwritable: nothing on stderr"
rmdir Config.txt

# A user's close whose save fails shows the error once; once it is dismissed
# the program ends without the setting and says so, instead of asking again.
start --virtual
window=$(wait_window Pinlamp) || fail "no window"
for _ in $(seq 100); do [[ -e Config.txt ]] && break; sleep 0.1; done
rm -f Config.txt && mkdir Config.txt
xdotool windowfocus --sync "$window"
xdotool key alt+F4
box=""
for _ in $(seq 100); do
  box=$(xdotool search --onlyvisible --name '^Pinlamp$' 2>/dev/null | grep -vx "$window" | head -1 || true)
  [[ -n "$box" ]] && break
  sleep 0.1
done
[[ -n "$box" ]] || fail "a close that cannot save: no error box"
xdotool windowfocus --sync "$box" key Return
wait_exit "a close that cannot save"
[[ $status -eq 1 ]] || fail "a close that cannot save: exit status $status"
grep -q '^pinlamp: the port choice was not kept: ' err.txt ||
  fail "a close that cannot save: $(cat err.txt)"
rmdir Config.txt

# Without --virtual, Wine has no driver for the port: the start-up box
# with the code Wine gives, then the program ends by itself.
start
box=$(wait_window ERROR) || fail "no start-up box"
shot startup-box.png
xdotool search --onlyvisible --name '^Pinlamp$' >/dev/null 2>&1 && fail "the window showed behind the start-up box"
xdotool windowfocus --sync "$box"
xdotool key Return
wait_exit "start-up box"
[[ $status -eq 0 ]] || fail "start-up box: exit status $status"

# A PC without the driver installed: the same box from the virtual PC.
status=0; wine "$exe" --virtual=no-driver --version >out.txt 2>&1 || status=$?
start --virtual=no-driver
if box=$(wait_window ERROR); then
  shot no-driver-box.png
  xdotool windowfocus --sync "$box"
  xdotool key Return
  wait_exit "no-driver box"
  [[ $status -eq 0 ]] || fail "no-driver box: exit status $status"
else
  wait_exit "no-driver"
  grep -q "unknown scenario" err.txt || fail "--virtual=no-driver showed no box"
  echo "SKIP: this build's virtual PC has no scenario no-driver" >&2
fi
echo "win32 program: all checks passed"
