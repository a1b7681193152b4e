#!/usr/bin/env bash
# Cross-builds the port layer, the Windows platform and their tests with
# mingw-w64 and runs them under Wine, headless, in a fresh Wine prefix (a
# service left registered by an earlier run would change the results).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh --test

echo "== mingw: configure and build" >&2
cmake --preset mingw >/dev/null
cmake --build --preset mingw >/dev/null

export WINEPREFIX
WINEPREFIX=$(mktemp -d /tmp/pinlamp-wine-XXXXXX)
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

echo "== mingw: start Wine" >&2
# A persistent server, or every test waits for the server to exit.
wineserver -p
wine wineboot --init >/dev/null 2>&1
# The first boot of a prefix leaves two service managers running, and calls
# then alternate between them: boot once more on a fresh server, which keeps
# one. Booting here also keeps Wine's daemons off the tests' output, which
# ctest would otherwise wait on for ever.
wineserver -k
wineserver -p
wine wineboot >/dev/null 2>&1

echo "== mingw: test under Wine" >&2
ctest --preset mingw
