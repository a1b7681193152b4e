#!/usr/bin/env bash
# The Windows window's figures under Wine and Xvfb: its tick rate and
# 99th-percentile interval over 10 s, WM_PAINT over 1,000 steady ticks, and
# the CPU of the real pinlamp.exe --virtual with steady inputs (measured
# from outside) beside that of a bare window waiting on the same timer, the
# least that 100 ticks a second cost under Wine here. Called by
# scripts/bench.sh; Wine's figures, not Windows'. Both widths; the 32-bit one
# where the kernel runs 32-bit programs (Wine's 32-bit side needs that).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
presets=(mingw)
if bash scripts/runs-32bit.sh; then
  presets+=(mingw32)
else
  # The guest that runs the 32-bit tests here (scripts/wine32-guest.sh)
  # emulates its processor in software: its CPU shares and intervals would
  # say nothing about the program.
  echo "SKIP: the 32-bit window's figures: this kernel runs no 32-bit programs, and the" \
    "QEMU guest that tests them emulates its processor, which makes CPU and timing figures meaningless"
fi
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" --target pinlamp win32_window_bench >/dev/null
done

source scripts/wine-session.sh
work=$(mktemp -d)
stop() { wine_session_stop; rm -rf "$work"; }
trap stop EXIT
wine_session_start --display

for preset in "${presets[@]}"; do
exe=$root/build/$preset/src/ui/win32/pinlamp.exe
echo "== $preset"
(
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
wine build/$preset/bench/win32/win32_window_bench.exe

# The share of one core a process took over 10 s, after 2 s to settle.
cpu_of() {
  local pid=$1 c0 c1 s0 s1
  sleep 2
  read -r c0 _ </proc/$pid/schedstat; s0=$(date +%s%N)
  sleep 10
  read -r c1 _ </proc/$pid/schedstat; s1=$(date +%s%N)
  echo "$(echo "scale=3; 100 * ($c1 - $c0) / ($s1 - $s0)" | bc)%"
}

cd "$work"
# In turns, three times: Wine's own cost of 100 wake-ups a second on this
# machine moves by a few tenths of a per cent from one minute to the next.
for round in 1 2 3; do
  wine "$root/build/$preset/bench/win32/win32_window_bench.exe" --bare-window 13 \
    >/dev/null 2>&1 &
  pid=$!
  echo "a bare window waiting on the same timer, cpu: $(cpu_of $pid) of one core over 10 s"
  wait $pid || true

  wine "$exe" --virtual >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    xdotool search --onlyvisible --name '^Pinlamp$' >/dev/null 2>&1 && break
    sleep 0.1
  done
  echo "pinlamp.exe --virtual cpu: $(cpu_of $pid) of one core over 10 s (without the server's share)"
  xdotool windowfocus --sync "$(xdotool search --onlyvisible --name '^Pinlamp$' | head -1)" key alt+F4
  wait $pid || true
done
)
done
