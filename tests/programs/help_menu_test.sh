#!/usr/bin/env bash
# The help menu of an installed window, driven with keys under Xvfb, with a
# stand-in for the desktop's opener (xdg-open) on PATH: started from a shell
# in a folder of its own and through the desktop's launcher, it hands both
# documents over from the folder they are installed in; a copy in the
# current folder comes first; when the opener fails, a box says so and the
# window goes on.
#   help_menu_test.sh PROGRAM DOCS_DIR LAUNCHER
set -euo pipefail
program=$1 docs=$2 launcher=$3
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb xdotool; do
  command -v $tool >/dev/null || fail "$tool is missing (bash scripts/setup.sh --test installs it)"
done

work=$(mktemp -d)
pid="" xvfb=""
cleanup() {
  [[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null
  [[ -n "$xvfb" ]] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A display of our own, whichever number is free.
# Its output goes nowhere: a display left behind must not hold the output
# that the test runner waits to close.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
[[ -s "$work/display" ]] || fail "Xvfb did not start"
export DISPLAY=:$(cat "$work/display")
export XDG_RUNTIME_DIR=$work/runtime
# On a real X display the window reaches the session's D-Bus, whose library
# keeps an allocation to the end; under the sanitizers that would be the
# window's exit status. Leaks are checked by the window's offscreen suites.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

mkdir "$work/bin"
cat >"$work/bin/xdg-open" <<STANDIN
#!/bin/sh
printf '%s\n' "\$*" >>"$work/opened"
exit \$(cat "$work/status" 2>/dev/null || echo 0)
STANDIN
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH

windows() { xdotool search --onlyvisible --name '^Pinlamp$' 2>/dev/null || true; }

# start WHAT COMMAND...: starts the window in the background and waits for it.
start() {
  local what=$1; shift
  : >"$work/opened"
  "$@" --virtual >"$work/out.txt" 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    [[ -n "$(windows)" ]] && break
    kill -0 "$pid" 2>/dev/null || fail "$what: the window ended: $(cat "$work/out.txt")"
    sleep 0.1
  done
  [[ -n "$(windows)" ]] || fail "$what: no window"
  sleep 0.5
}

# choose ITEM: the help menu's first (the help page) or second item (the
# pin-out picture), by keys, as a user without a mouse chooses it.
choose() {
  local window
  window=$(windows | head -1)
  xdotool windowfocus --sync "$window"
  xdotool key alt; sleep 0.2
  xdotool key Right; sleep 0.2
  xdotool key Down; sleep 0.2
  [[ $1 -eq 2 ]] && { xdotool key Down; sleep 0.2; }
  xdotool key Return
}

# expect_opened WHAT PATH: the opener was handed PATH, and no box is open.
expect_opened() {
  for _ in $(seq 100); do [[ -s "$work/opened" ]] && break; sleep 0.1; done
  [[ "$(cat "$work/opened")" == "$2" ]] ||
    fail "$1: the opener was handed '$(cat "$work/opened")', not '$2'"
  sleep 0.5
  [[ $(windows | wc -l) -eq 1 ]] || fail "$1: a box is open"
  : >"$work/opened"
}

stop() {
  kill -TERM "$pid"
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$pid" 2>/dev/null && fail "$1: the window did not end"
  wait "$pid" || fail "$1: the window ended with status $?: $(cat "$work/out.txt")"
  pid=""
}

# From a shell in a folder of the user's own.
mkdir "$work/elsewhere"
cd "$work/elsewhere"
start "from a shell" "$program"
choose 1; expect_opened "from a shell, the help page" "$docs/LPThelp.html"
choose 2; expect_opened "from a shell, the pin-out" "$docs/LPTpins.jpg"
# A copy in the current folder comes first.
echo picture >LPTpins.jpg
choose 2; expect_opened "a copy in the current folder" "$work/elsewhere/LPTpins.jpg"
rm LPTpins.jpg
# Nothing opens the document: a box names it, and the window goes on.
echo 3 >"$work/status"
choose 1
for _ in $(seq 100); do [[ $(windows | wc -l) -eq 2 ]] && break; sleep 0.1; done
[[ $(windows | wc -l) -eq 2 ]] || fail "no box when nothing opens the help page"
xdotool windowfocus --sync "$(windows | tail -1)"
xdotool key Return
for _ in $(seq 50); do [[ $(windows | wc -l) -eq 1 ]] && break; sleep 0.1; done
[[ $(windows | wc -l) -eq 1 ]] || fail "the box did not close"
rm "$work/status"
stop "from a shell"

# Through the desktop's launcher, in a home of its own.
export HOME=$work/home XDG_DATA_HOME=
mkdir "$HOME"
cd /
start "through the launcher" "$launcher"
choose 1; expect_opened "through the launcher, the help page" "$docs/LPThelp.html"
choose 2; expect_opened "through the launcher, the pin-out" "$docs/LPTpins.jpg"
stop "through the launcher"
[[ -s "$HOME/.local/share/pinlamp/Config.txt" ]] || fail "the launcher's folder keeps no Config.txt"
echo "help menu: ok"
