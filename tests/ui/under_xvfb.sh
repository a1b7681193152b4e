#!/usr/bin/env bash
# Runs a test program on an X display of its own (Xvfb), as a desktop shows
# it, rather than offscreen.
#   under_xvfb.sh PROGRAM [ARGUMENTS...]
set -euo pipefail
command -v Xvfb >/dev/null || { echo "FAIL: Xvfb is missing (bash scripts/setup.sh --test installs it)" >&2; exit 1; }
work=$(mktemp -d)
xvfb=""
cleanup() {
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
# Whichever display number is free; its output goes nowhere, so that a
# display left behind cannot hold the output the test runner waits on.
Xvfb -displayfd 3 -screen 0 1600x900x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || { echo "FAIL: Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$(cat "$work/display")
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# A real display reaches the session's D-Bus, whose library keeps an
# allocation to the end; leaks are checked by the offscreen runs.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
status=0
"$@" || status=$?
exit $status
