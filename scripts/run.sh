#!/usr/bin/env bash
# Sets everything up, builds Pinlamp and starts it on the virtual PC.
# Extra arguments go to the program (for example --help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  echo "pinlamp: no display to open the window on (set DISPLAY, or run under xvfb-run)" >&2
  exit 1
fi
bash "$root/scripts/setup.sh"
cmake --preset release -S "$root" >/dev/null
# Only the program and the help documents it opens: no tests, no benchmarks.
cmake --build --preset release --target pinlamp docs >/dev/null
# The program finds its help documents and keeps Config.txt in the current
# directory, so it runs from the folder that holds it and the documents.
cd "$root/build/release/src"
exec ./pinlamp --virtual "$@"
