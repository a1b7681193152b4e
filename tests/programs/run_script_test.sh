#!/usr/bin/env bash
# scripts/run.sh builds only the program and the documents it opens, then
# starts it on the virtual PC. Run on a copy of the script, with set-up,
# cmake and the program standing in, so that nothing is really built.
set -euo pipefail
source_root=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$work/root/scripts" "$work/bin"
cp "$source_root/scripts/run.sh" "$work/root/scripts/"
printf '#!/usr/bin/env bash\n' >"$work/root/scripts/setup.sh"
cat >"$work/bin/cmake" <<'STUB'
#!/usr/bin/env bash
echo "$*" >>"$CMAKE_LOG"
if [[ "$1" == --build ]]; then
  mkdir -p "$ROOT/build/release/src"
  printf '#!/usr/bin/env bash\necho "pinlamp $*"\n' >"$ROOT/build/release/src/pinlamp"
  chmod +x "$ROOT/build/release/src/pinlamp"
fi
STUB
chmod +x "$work/bin/cmake"

export CMAKE_LOG="$work/cmake.log" ROOT="$work/root" QT_QPA_PLATFORM=offscreen
output=$(PATH="$work/bin:$PATH" bash "$work/root/scripts/run.sh" --version)
[[ "$output" == "pinlamp --virtual --version" ]] || fail "the program was started as: $output"
builds=$(grep -- '^--build' "$CMAKE_LOG")
[[ "$builds" == "--build --preset release --target pinlamp docs" ]] ||
  fail "built: $builds"

# Without a display it says so before building anything.
rm -f "$CMAKE_LOG"
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$work/bin:$PATH" \
  bash "$work/root/scripts/run.sh" 2>"$work/err.txt" || status=$?
[[ $status -eq 1 && ! -e "$CMAKE_LOG" ]] && grep -q "no display" "$work/err.txt" ||
  fail "without a display: status $status, $(cat "$work/err.txt")"
echo "run script: ok"
