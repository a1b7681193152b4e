# Prepares the guest's Wine prefix once (scripts/wine32-guest.sh --build).
# The session's boot normally made it; on a busy host that first boot can
# fail, so a prefix that is not there yet is booted here, in the open. The
# first boot of a prefix leaves two service managers running, which the next
# boot of a fresh server does not; the registry is written when the server
# ends.
set -euo pipefail
if [[ ! -f $WINEPREFIX/system.reg ]]; then
  echo "prepare: the session's boot left no prefix in $WINEPREFIX; booting it again"
  wineserver -k 2>/dev/null || true
  wine wineboot >/tmp/prepare-wineboot.log 2>&1 ||
    { tail -n 20 /tmp/prepare-wineboot.log; echo "prepare: wineboot failed" >&2; exit 1; }
fi
wineserver -k || true
wineserver -w
wineserver -p
wine wineboot >/dev/null 2>&1
wineserver -k
wineserver -w
[[ -f $WINEPREFIX/system.reg ]] || { echo "prepare: no registry in $WINEPREFIX" >&2; exit 1; }
[[ -f $WINEPREFIX/drive_c/windows/system32/kernel32.dll ]] ||
  { echo "prepare: no system folder in $WINEPREFIX" >&2; exit 1; }
echo "prepare: Wine $(wine --version) prefix ready, $(du -sh "$WINEPREFIX" | cut -f1)"
