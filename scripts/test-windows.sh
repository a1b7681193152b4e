#!/usr/bin/env bash
# Cross-builds the Windows programs, the port layer and their tests with
# mingw-w64, for 64-bit and 32-bit Windows, and runs them under Wine in a
# fresh prefix, with an Xvfb display for the window: the test programs
# through ctest, then pinlamp.exe driven from outside; checks every import
# against the oldest Windows supported, and packs a ZIP for each width.
#
# The 32-bit suites and program test (tests/windows/wine32_suites.sh) run
# under Wine's 32-bit side: here when the kernel runs 32-bit programs
# (scripts/runs-32bit.sh), otherwise in a QEMU guest (scripts/wine32-guest.sh),
# built in the background while the programs build when it is not cached.
# PINLAMP_WINE32_GUEST=off leaves the guest out; the 32-bit suites are then
# skipped, said plainly, and the 32-bit build is still made, checked and packed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/stages.sh
stages_begin
stage "set-up (apt)" bash scripts/setup.sh --test
version=$(sed -n 's/^project(pinlamp VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

run32=""
guest_log=""
guest_seconds=""
guest_pid=""
if bash scripts/runs-32bit.sh; then
  run32=here
elif [[ ${PINLAMP_WINE32_GUEST:-on} != off ]]; then
  run32=guest
  guest_log=$(mktemp /tmp/pinlamp-guest-build-XXXXXX.log)
  guest_seconds=$(mktemp /tmp/pinlamp-guest-seconds-XXXXXX)
  (
    started=$(date +%s)
    bash scripts/wine32-guest.sh --build
    echo $(($(date +%s) - started)) >"$guest_seconds"
  ) >"$guest_log" 2>&1 &
  guest_pid=$!
fi

build() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" >/dev/null
}
# One optimised tree for each width: the tests run on the very programs
# that go into its ZIP.
echo "== mingw: configure and build, 64-bit" >&2
stage "mingw: build" build mingw
echo "== mingw32: configure and build, 32-bit" >&2
stage "mingw32: build" build mingw32

echo "== mingw: every import exists on the oldest Windows supported" >&2
stage "imports check" bash tests/windows/import_check.sh tests/windows/imports.txt \
  build/mingw/src/ui/win32/pinlamp.exe build/mingw/src/cli/pinlamp-cli.exe \
  build/mingw32/src/ui/win32/pinlamp.exe build/mingw32/src/cli/pinlamp-cli.exe

source scripts/wine-session.sh
finish() {
  wine_session_stop
  [[ -n $guest_pid ]] && kill "$guest_pid" 2>/dev/null
  [[ -n $guest_log ]] && rm -f "$guest_log" "$guest_seconds"
  stages_table "scripts/test-windows.sh"
  return 0
}
trap finish EXIT
echo "== mingw: start Wine" >&2
stage "wine: start" wine_session_start --display

echo "== mingw: test under Wine" >&2
stage "mingw: test" ctest --preset mingw
echo "== mingw: the pinlamp.exe that ships, under Wine and Xvfb" >&2
stage "mingw: program test" bash tests/ui/win32_program_test.sh build/mingw/src/ui/win32/pinlamp.exe

if [[ $run32 == here ]]; then
  stage "mingw32: suites (here)" bash tests/windows/wine32_suites.sh
elif [[ $run32 == guest ]]; then
  wine_session_stop
  echo "== mingw32: this kernel runs no 32-bit programs: Wine's 32-bit side in a QEMU guest" >&2
  status=0
  waited=$(date +%s)
  wait "$guest_pid" || status=$?
  guest_pid=""
  cat "$guest_log" >&2
  stage_record "guest: build or find in cache (beside the builds)" "$(grep -s . "$guest_seconds" || echo -)"
  stage_record "guest: waited for after the 64-bit tests" $(($(date +%s) - waited))
  [[ $status -eq 0 ]] || { echo "FAIL: the guest for Wine's 32-bit side was not built" >&2; exit 1; }
  started=$(date +%s)
  stage "mingw32: suites in the guest" bash scripts/wine32-guest.sh tests/windows/wine32_suites.sh
  echo "== mingw32: the 32-bit suites ran in the guest in $(($(date +%s) - started)) s" >&2
else
  echo "SKIP: this kernel runs no 32-bit programs and PINLAMP_WINE32_GUEST=off:" \
    "the 32-bit suites and program test did not run" >&2
fi

echo "== mingw: the ZIPs for Windows users" >&2
zips() {
for width in x64 x86; do
  preset=mingw
  [[ $width == x86 ]] && preset=mingw32
  (cd "build/$preset" && cpack >/dev/null)
  zip="build/$preset/pinlamp-$version-windows-$width.zip"
  listing=$(cmake -E tar tf "$zip")
  for file in pinlamp.exe pinlamp-cli.exe pinlamp-cli.html pinlamp-cli.txt LPThelp.mht \
              LPTpins.jpg README.txt; do
    grep -q "^pinlamp-$version-windows-$width/$file\$" <<<"$listing" ||
      { echo "FAIL: $zip lacks $file beside pinlamp.exe" >&2; exit 1; }
  done
  # The README lists every file of its ZIP.
  readme=$(cd "build/$preset" && cmake -E tar xf "pinlamp-$version-windows-$width.zip" \
    "pinlamp-$version-windows-$width/README.txt" && cat "pinlamp-$version-windows-$width/README.txt")
  while read -r file; do
    name=${file##*/}
    [[ -z "$name" ]] && continue
    grep -q "^  $name " <<<"$readme" || { echo "FAIL: $zip's README.txt does not list $name" >&2; exit 1; }
  done <<<"$listing"
  bits=$([[ $width == x86 ]] && echo 32 || echo 64)
  grep -q "$bits-bit" <<<"$readme" || { echo "FAIL: $zip's README.txt is not the $bits-bit one" >&2; exit 1; }
  echo "$zip: $(grep -c . <<<"$listing") entries"
done
}
stage "zips: pack and check" zips
