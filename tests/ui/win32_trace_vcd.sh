#!/usr/bin/env bash
# The VCD that the Win32 trace window saved, read by sigrok-cli as the Qt
# window's is (trace_vcd_sigrok.sh). Where nothing reads VCD (the 32-bit
# side's guest), or the case that saves it was skipped under emulation,
# there is nothing to check.
#   win32_trace_vcd.sh FILE
set -euo pipefail
file=$1
if ! command -v sigrok-cli >/dev/null; then
  echo "SKIP: no sigrok-cli here" >&2
  exit 77
fi
if [[ ! -e $file && -n ${PINLAMP_EMULATED:-} ]]; then
  echo "SKIP: the record is not made under emulation" >&2
  exit 77
fi
exec bash "$(dirname "$0")/trace_vcd_sigrok.sh" "$file"
