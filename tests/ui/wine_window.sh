# Sourced by the scripts that drive a Windows program under Wine and Xvfb:
# a scratch folder, `work`, removed at the end with the program still
# running, if any; waiting for its windows and for its end. The script keeps
# the program's process id in `pid` and defines `fail`.
work=$(mktemp -d)
pid=""
cleanup() {
  [[ -n "$pid" ]] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# wait_window TITLE: waits (bounded) for a top-level window with exactly
# this title; prints its id. Fails when the program ends first.
wait_window() {
  local id
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# wait_exit WHAT: waits (bounded) for the program to end; sets `status`.
wait_exit() {
  for _ in $(seq 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "$1: the program did not end"
  status=0
  wait "$pid" || status=$?
  pid=""
}
