# Prepares the guest's Wine prefix once (scripts/wine32-guest.sh --build):
# the session has just made it. The first boot of a prefix leaves two
# service managers running, which the next boot of a fresh server does not;
# the registry is written when the server ends.
set -euo pipefail
wineserver -k
wineserver -w
wineserver -p
wine wineboot >/dev/null 2>&1
wineserver -k
wineserver -w
[[ -f $WINEPREFIX/system.reg ]] || { echo "prepare: no registry in $WINEPREFIX" >&2; exit 1; }
[[ -f $WINEPREFIX/drive_c/windows/system32/kernel32.dll ]] ||
  { echo "prepare: no system folder in $WINEPREFIX" >&2; exit 1; }
echo "prepare: Wine $(wine --version) prefix ready, $(du -sh "$WINEPREFIX" | cut -f1)"
