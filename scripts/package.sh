#!/usr/bin/env bash
# Makes the Debian packages pinlamp-cli and pinlamp (cpack -G DEB) in
# build/release, and prints their paths. Builds only what they hold, reusing
# what the release tree has built already.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/stages.sh
stages_begin
bash scripts/setup.sh --package
trap 'stages_table scripts/package.sh' EXIT
stage "release: configure" cmake --preset release >/dev/null
stage "release: build what the packages hold" cmake --build --preset release --target packaged >/dev/null
cd build/release
# Packages of an earlier version must not be taken for these.
rm -f pinlamp_*.deb pinlamp-cli_*.deb
cpack -G DEB >cpack.log 2>&1 || { cat cpack.log >&2; exit 1; }
ls "$PWD"/pinlamp-cli_*.deb "$PWD"/pinlamp_*.deb
