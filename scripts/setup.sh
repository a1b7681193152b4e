#!/usr/bin/env bash
# Installs every Debian package that Pinlamp needs to build, run and test.
# Idempotent and quiet when everything is already there. Run as root (or via sudo).
#   scripts/setup.sh          what building and running the tool needs
#   scripts/setup.sh --test   also what the whole test suite needs (Wine, mingw-w64, fuzzing,
#                             QEMU for the kernel tests and for Wine's 32-bit side in a
#                             guest, the Debian packages' checks)
#   scripts/setup.sh --package   also what making the Debian packages needs
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  libgtest-dev libgmock-dev googletest libbenchmark-dev nlohmann-json3-dev libcli11-dev
  qt6-base-dev
  fonts-dejavu-core fonts-liberation
)
if [[ "${1:-}" == "--test" || "${1:-}" == "--package" ]]; then
  packages+=(dpkg-dev file)
fi
if [[ "${1:-}" == "--test" ]]; then
  packages+=(
    lintian groff man-db mandoc
    clang libclang-rt-14-dev
    xvfb xauth xdotool imagemagick bc desktop-file-utils
    g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64
    qemu-system-x86 busybox-static sigrok-cli
    mmdebstrap qemu-utils e2fsprogs
  )
fi

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"

# The 32-bit Windows build's tests run under Wine's 32-bit side, which needs
# a kernel that runs 32-bit programs: installed only there, since with it
# the `wine` command takes the 32-bit loader for every program.
if [[ "${1:-}" == "--test" ]] && bash "$(dirname "$0")/runs-32bit.sh"; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
    $sudo apt-get update -qq >/dev/null
  fi
  packages+=(wine32:i386)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq >/dev/null
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
