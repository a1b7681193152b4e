#!/usr/bin/env bash
# Cross-builds the Windows program, the port layer and their tests with
# mingw-w64 and runs them under Wine in a fresh prefix, with an Xvfb display
# for the window: the test programs through ctest, then pinlamp.exe driven
# from outside.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh --test

echo "== mingw: configure and build, for the tests and optimised for the ZIP" >&2
cmake --preset mingw >/dev/null
cmake --build --preset mingw >/dev/null
cmake --preset mingw-release >/dev/null
cmake --build --preset mingw-release >/dev/null

source scripts/wine-session.sh
trap wine_session_stop EXIT
echo "== mingw: start Wine" >&2
wine_session_start --display

echo "== mingw: test under Wine" >&2
ctest --preset mingw

echo "== mingw: the pinlamp.exe that ships, under Wine and Xvfb" >&2
bash tests/ui/win32_program_test.sh build/mingw-release/src/ui/win32/pinlamp.exe

echo "== mingw: the ZIP for Windows users" >&2
(cd build/mingw-release && cpack >/dev/null)
listing=$(cmake -E tar tf "build/mingw-release/pinlamp-$(sed -n 's/^project(pinlamp VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)-windows-x64.zip")
for file in pinlamp.exe LPThelp.mht LPTpins.jpg README.txt; do
  grep -q "/$file\$" <<<"$listing" || { echo "FAIL: the ZIP lacks $file" >&2; exit 1; }
done
