#!/usr/bin/env bash
# Builds the release preset and prints the benchmark figures. They measure;
# they do not pass or fail. Needs Xvfb for the window figures (set up by
# scripts/setup.sh --test).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh --test
cmake --preset release >/dev/null
cmake --build --preset release >/dev/null
bin=build/release

echo "== the tick against one system call"
"$bin/bench/tick_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  2>/dev/null | grep -E '_(median)' || "$bin/bench/tick_bench"

for extra in "$bin"/bench/*_ppdev_bench; do
  [[ -x "$extra" ]] || continue
  echo "== $(basename "$extra")"
  "$extra" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true 2>/dev/null |
    grep -E '_median'
done

echo "== pulse --period 1ms on the virtual PC (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
"$bin/bench/pulse_bench" 5000 1000

echo "== the generators' waiter against a bare absolute sleep loop; send's and pulse's processor time"
"$bin/bench/waiter_bench" 10 5

echo "== pinlamp-cli watch: the loop against one system call (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
# Medians of nine runs each, the benchmarks' runs interleaved at random, so
# that a noisy moment of the machine does not fall on one side of a ratio.
"$bin/bench/watch_bench" --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '^(BM_.*_median|watch|samples)'

echo "== pinlamp-cli count against watch, and latency against a bare sleep loop"
"$bin/bench/count_bench" 9 5
echo "== pinlamp-cli triggers and send on the virtual PC (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
"$bin/bench/triggers_bench" 1
echo
echo "== what a busy machine hides from a watch, with and without --realtime (load the machine beside it)"
"$bin/bench/unseen_bench" 3 3

echo "== pinlamp-cli triggers' match: 1,000,000 expected codes against as many received (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
"$bin/bench/match_bench" 1000000

echo "== the live trace: CPU at each rate against the form alone, and its sampling against watch's loop (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
"$bin/bench/trace_bench" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true 2>/dev/null | grep -E '^(BM_.*_median|the |trace|a bare|samples_per)'

echo "== the window under Xvfb"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
xvfb-run -a -s "-screen 0 1024x768x24" "$bin/bench/window_bench" repaints
xvfb-run -a -s "-screen 0 1024x768x24" "$bin/bench/window_bench" rate

echo "== the whole program's CPU over 10 s with steady inputs, under Xvfb"
work=$(mktemp -d)
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  cd "$1" || exit 1; "$2" --virtual & pid=$!
  sleep 2
  read -r c0 _ </proc/$pid/schedstat; s0=$(date +%s%N)
  sleep 10
  read -r c1 _ </proc/$pid/schedstat; s1=$(date +%s%N)
  echo "cpu: $(echo "scale=3; 100 * ($c1 - $c0) / ($s1 - $s0)" | bc)% of one core"
  kill -TERM $pid; wait $pid; echo "exit status after SIGTERM: $?"; echo "Config.txt after SIGTERM: $(od -An -c Config.txt)"' _ "$work" "$root/$bin/src/pinlamp"
rm -rf "$work"

echo "== the Windows window under Wine and Xvfb"
bash scripts/bench-windows.sh
