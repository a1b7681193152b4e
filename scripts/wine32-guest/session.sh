# Runs in the guest's root (scripts/wine32-guest/init): a Wine session on
# an X display of its own, then the job in its own folder; its output and
# status go to the host through the shared work folder.
#   session.sh JOB TREE WORK
job=$1 tree=$2 work=$3
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8 TMPDIR=/tmp
# Timing that tests rely on is meaningless under software emulation.
export PINLAMP_EMULATED=1
export WINEPREFIX=/root/.wine WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
exec >>"$work/output" 2>&1

Xvfb :99 -screen 0 1024x768x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=:99
for _ in $(seq 300); do
  xdotool getdisplaygeometry >/dev/null 2>&1 && break
  sleep 0.2
done
xdotool getdisplaygeometry >/dev/null 2>&1 || echo "wine32-guest: Xvfb did not start"

# A persistent server, booted before the job: Wine's daemons then stay off
# the job's output, which ctest would otherwise wait on for ever.
# Its output goes to a file, not to the job's: a daemon holding the job's
# output open would keep ctest waiting.
wineserver -p 2>/dev/null
wine wineboot >/tmp/session-wineboot.log 2>&1 ||
  { echo "wine32-guest: wineboot failed:"; tail -n 20 /tmp/session-wineboot.log; }
source "$tree/scripts/wine-session.sh"
wine_session_settings

status=0
(cd "$(dirname "$job")" && bash "$job") || status=$?

wineserver -k 2>/dev/null
timeout 60 wineserver -w 2>/dev/null
kill "$xvfb" 2>/dev/null
sync
echo "$status" >"$work/status"
