#!/usr/bin/env bash
# Sets everything up, builds Pinlamp and runs every test: the native suite,
# the Debian packages, the Windows build under Wine, the Linux home against a
# real kernel in QEMU, and a bounded run of the fuzz targets. Ends with a
# table of each stage's wall time.
#   scripts/test.sh              all of it
#   scripts/test.sh --sanitize   the native suite under the address and
#                                undefined-behaviour sanitizers
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/stages.sh
stages_begin
title="scripts/test.sh${1:+ $1}"
trap 'stages_table "$title"' EXIT
stage "set-up (apt)" bash scripts/setup.sh --test
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}

suite() {
  local preset=$1
  echo "== $preset: configure and build" >&2
  stage "$preset: configure" cmake --preset "$preset" >/dev/null
  stage "$preset: build" cmake --build --preset "$preset" >/dev/null
  echo "== $preset: test" >&2
  stage "$preset: test" ctest --preset "$preset"
}

if [[ "${1:-}" == "--sanitize" ]]; then
  suite sanitize
  exit 0
fi

suite dev
echo "== Debian packages: make and check" >&2
stage "packages: build and cpack" bash scripts/package.sh >/dev/null
stage "packages: check" bash tests/package/deb_test.sh build/release
if [[ -x scripts/test-windows.sh ]]; then
  stage "windows" bash scripts/test-windows.sh
fi
if [[ -x scripts/test-kernel.sh ]]; then
  stage "kernel" bash scripts/test-kernel.sh
fi
if [[ -x scripts/fuzz.sh ]]; then
  stage "fuzz" bash scripts/fuzz.sh "${PINLAMP_FUZZ_SECONDS:-30}"
fi
