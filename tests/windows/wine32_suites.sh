#!/usr/bin/env bash
# The 32-bit half of scripts/test-windows.sh, in one Wine session of Wine's
# 32-bit side: the mingw32 suites (the port-I/O library's __stdcall stand-in
# and the window's arrows and bevels among them), then the 32-bit
# pinlamp.exe that ships, driven from outside (its console --help box
# among the rest). Runs where that session is: on this machine when its
# kernel runs 32-bit programs, or as a job of scripts/wine32-guest.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
# Under software emulation a program takes several times as long.
timeout=()
[[ -n ${PINLAMP_EMULATED:-} ]] && timeout=(--timeout 1200)
echo "== mingw32: test under Wine's 32-bit side ($(wine --version))" >&2
ctest --preset mingw32 "${timeout[@]}"
echo "== mingw32: the 32-bit pinlamp.exe that ships, under Wine and Xvfb" >&2
bash tests/ui/win32_program_test.sh build/mingw32/src/ui/win32/pinlamp.exe
echo "== mingw32: all passed" >&2
