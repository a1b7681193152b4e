#!/usr/bin/env bash
# Boots Debian's own kernel in QEMU with its parallel-port drivers (parport_pc,
# ppdev, lp) and runs the cases of tests/kernel/guest.sh inside, against
# QEMU's emulated ports, each port writing to a file on this side. Checks what
# the guest reports and what reaches those files, and prints one line
# "N passed, N failed"; exits non-zero on any failure or a boot that does not
# end in time.
#   scripts/test-kernel.sh
# The kernel package is fetched once and kept, reduced to what the guest
# needs, under $PINLAMP_CACHE/kernel/ (/var/cache/pinlamp/kernel/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source scripts/stages.sh
stages_begin
stage "set-up (apt)" bash scripts/setup.sh --test

# A boot takes about 8 s on a quiet machine and up to 20 s on a busy one.
boot_seconds=${PINLAMP_BOOT_SECONDS:-150}
work=$(mktemp -d /tmp/pinlamp-kernel-XXXXXX)
declare -A boots=() # the timeout process of each running boot, by name
declare -A started=() # and when it started, in seconds since the epoch
cleanup() {
  local pid
  for pid in "${boots[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait
  rm -rf "$work"
  stages_table "scripts/test-kernel.sh"
}
trap cleanup EXIT

passed=0
failed=0
pass() { passed=$((passed + 1)); echo "ok   $1" >&2; }
fail() { failed=$((failed + 1)); echo "FAIL $1${2:+: $2}" >&2; }

source scripts/debian-kernel.sh

# Leaves vmlinuz and the four modules in KERNELS/PACKAGE/, KERNELS being
# $PINLAMP_CACHE/kernel (/var/cache/pinlamp/kernel), shared by every clone on
# the machine as the Windows guest is, or build/kernel where that cannot be
# written.
fetch_kernel() {
  local package kernels
  package=$(debian_kernel_package)
  kernels=${PINLAMP_CACHE:-/var/cache/pinlamp}/kernel
  mkdir -p "$kernels" 2>/dev/null && [[ -w $kernels ]] || { kernels=build/kernel; mkdir -p "$kernels"; }
  kernel=$kernels/$package
  # One fetch at a time on the machine; the others then find it kept.
  exec 8>"$kernels/.lock"
  flock 8
  if [[ ! -f $kernel/vmlinuz ]]; then
    # Kernels of an earlier version are of no use any more.
    rm -rf "$kernels"/linux-image-*
    debian_kernel_fetch "$kernel" parport parport_pc ppdev lp
  fi
  flock -u 8
}

# A static pinlamp-cli, for a guest with no shared libraries: linked from
# the developer tree's objects, which the native suite has built already.
build_cli() {
  echo "== kernel: linking a static pinlamp-cli" >&2
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target pinlamp-cli-static >/dev/null
  cli=build/dev/src/cli/pinlamp-cli-static
}

pack_initramfs() {
  local tree=$work/initramfs
  mkdir -p "$tree/bin" "$tree/lib/modules" "$tree/etc"
  cp /bin/busybox "$tree/bin/busybox"
  cp "$cli" "$tree/bin/pinlamp-cli"
  cp "$kernel"/modules/*.ko "$tree/lib/modules/"
  cp tests/kernel/guest.sh "$tree/init"
  chmod 755 "$tree/init"
  (cd "$tree" && find . | busybox cpio -o -H newc -R 0:0 2>/dev/null) >"$work/initramfs.cpio"
}

# start_boot NAME BASE...: starts a boot with an emulated port at each BASE
# (0x378 and 0x278 first, in that order, as QEMU numbers its -parallel
# ports); the console goes to $work/NAME.log, the output of the port at BASE
# to $work/NAME.BASE.
start_boot() {
  local name=$1 parallel=() index=0 base
  shift
  for base in "$@"; do
    if ((index < 2)); then
      parallel+=(-parallel "file:$work/$name.$base")
    else
      parallel+=(-chardev "file,id=lpt$index,path=$work/$name.$base"
        -device "isa-parallel,chardev=lpt$index,index=$index,iobase=$base,irq=7")
    fi
    index=$((index + 1))
  done
  # Given no -parallel, QEMU adds a port of its own.
  [[ $# -gt 0 ]] || parallel=(-parallel none)
  # Every port write is traced, for the commands that may write none.
  timeout --kill-after=10 "$boot_seconds" qemu-system-x86_64 -nographic -no-reboot -nic none \
    -m 256 -kernel "$kernel/vmlinuz" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 loglevel=1 panic=-1 pinlamp_boot=$name" \
    -trace enable=memory_region_ops_write -D "$work/$name.trace" \
    "${parallel[@]}" </dev/null >"$work/$name.log" 2>&1 &
  boots[$name]=$!
  started[$name]=$(date +%s)
}

# finish_boot NAME: waits for the boot; leaves its exit status in
# $work/NAME.status and its console, cleaned, in $work/NAME.console.
finish_boot() {
  local name=$1 status=0
  wait "${boots[$1]}" || status=$?
  unset "boots[$1]"
  echo "$status" >"$work/$name.status"
  # The console's last write is the boot's end.
  echo $(($(stat -c %Y "$work/$name.log") - started[$name])) >"$work/$name.seconds"
  # The firmware's screen codes can precede the guest's first line.
  tr -d '\r' <"$work/$name.log" | sed 's/^.*\(@case \|@done\)/\1/' >"$work/$name.console"
  # "@file NAME" ... "@end": a file the guest hands over, as $work/NAME.
  awk -v dir="$work" '/^@end$/ { file = "" } file { print > file }
    /^@file / { file = dir "/" $2 }' "$work/$name.console"
}

# Counts the guest's "@case NAME ok|fail WHY" lines of one boot, and the boot
# itself: it must power off in time after "@done".
collect() {
  local name=$1 status
  status=$(cat "$work/$name.status")
  local case result why
  while read -r _ case result why; do
    if [[ $result == ok ]]; then pass "$name: $case"; else fail "$name: $case" "$why"; fi
  done < <(grep '^@case ' "$work/$name.console" || true)
  if [[ $status -eq 124 || $status -eq 137 ]]; then
    fail "$name: boot" "QEMU did not end within $boot_seconds s"
  elif [[ $status -ne 0 ]]; then
    fail "$name: boot" "QEMU exited with status $status"
  elif ! grep -q '^@done$' "$work/$name.console"; then
    fail "$name: boot" "the guest stopped before its last case"
  else
    pass "$name: boot, cases and power-off in $(cat "$work/$name.seconds") s"
  fi
  if [[ $status -ne 0 ]] || ! grep -q '^@done$' "$work/$name.console"; then
    echo "---- $name console (last 30 lines)" >&2
    tail -n 30 "$work/$name.console" >&2
  fi
}

# expect_file NAME FILE BYTES: a port's output on the host is exactly BYTES
# (printf escapes allowed).
expect_file() {
  printf "$3" >"$work/expected"
  if cmp -s "$work/expected" "$2"; then
    pass "$1"
  else
    fail "$1" "got '$(od -An -c "$2" 2>/dev/null | tr -s ' \n' ' ')', want '$(od -An -c "$work/expected" | tr -s ' \n' ' ')'"
  fi
}

# vcd_levels FILE: each variable's name and the levels it took, in order
# ("ack:101 busy:10 ..."). The record's own wire that marks what the watch
# did not see is left out: how long an emulated port read takes decides it.
vcd_levels() {
  awk '$1 == "$var" && $5 == "unseen" { next }
       $1 == "$var" { name[$4] = $5; order[++n] = $4; next }
       /^[01]/ { id = substr($0, 2); levels[id] = levels[id] substr($0, 1, 1) }
       END { for (i = 1; i <= n; i++) printf "%s%s:%s", (i > 1 ? " " : ""), name[order[i]], levels[order[i]] }' "$1"
}

# check_vcd NAME FILE LEVELS: a reader of Value Change Dumps takes FILE, with
# the five inputs and the unseen wire, and its lines took LEVELS.
check_vcd() {
  local shown levels
  if [[ ! -s $2 ]]; then
    fail "$1" "the guest handed over no file"
  elif ! shown=$(timeout 30 sigrok-cli -I vcd -i "$2" --show 2>&1); then
    fail "$1" "sigrok-cli: $(head -c 300 <<<"$shown")"
  elif ! grep -q '^Channels: 6$' <<<"$shown" || ! grep -q -- '- unseen: logic' <<<"$shown"; then
    fail "$1" "sigrok-cli: $(tr '\n' ' ' <<<"$shown" | head -c 300)"
  elif [[ $(vcd_levels "$2") != "$3" ]]; then
    fail "$1" "levels $(vcd_levels "$2"), not $3"
  else
    pass "$1"
  fi
}

# check_passive: in the trace of port writes, each command of the guest's
# passive-commands case, between its markers (17 to 21 written to port
# 0x80), wrote no register but what it may: the kernel's own writes when it
# hands the named port over, which set a fresh user's control register to
# 0x0C and then enable the port's interrupt (0x1C).
check_passive() {
  local name="ports: read, list and watch write no register and touch no other port"
  local trace=$work/ports.trace window=0 address value offending=()
  # What each window may write: "ADDRESS=VALUE", or nothing.
  local -A allowed=([17]="0x27a=0xc 0x27a=0x1c" [18]="" [19]="0x27a=0xc 0x27a=0x1c"
    [20]="0xd012=0xc 0xd012=0x1c" [21]="")
  local -A seen=()
  [[ -s $trace ]] || { fail "$name" "QEMU left no trace"; return; }
  while read -r address value; do
    if ((address == 0x80)); then
      if ((value >= 17 && value <= 22)); then
        window=$((value))
        seen[$window]=1
      elif ((value != 0)); then
        window=0
      fi
      continue
    fi
    ((window >= 17 && window <= 21)) || continue
    # The three ports' registers, and their ECP registers 0x400 above.
    local base
    for base in 0x378 0x278 0xd010; do
      if ((address - base >= 0 && address - base <= 7)) ||
        ((address - base - 0x400 >= 0 && address - base - 0x400 <= 7)); then
        [[ " ${allowed[$window]} " == *" $(printf '%#x=%#x' "$address" "$value") "* ]] ||
          offending+=("$(printf 'command %d wrote %#x to %#x' $((window - 16)) "$value" "$address")")
      fi
    done
  done < <(sed -n 's/.*memory_region_ops_write.* addr \(0x[0-9a-f]*\) value \(0x[0-9a-f]*\).*/\1 \2/p' "$trace")
  if ((${#seen[@]} != 6)); then
    fail "$name" "the trace shows ${#seen[@]} of the 6 markers"
  elif ((${#offending[@]} > 0)); then
    fail "$name" "${offending[*]:0:5}"
  else
    pass "$name"
  fi
}

stage "kernel: fetch the kernel package or find it" fetch_kernel
stage "kernel: static pinlamp-cli" build_cli
pack_initramfs
echo "== kernel: booting $(basename "$kernel")" >&2
# The two boots run side by side: each keeps one core busy.
# PCIe and ExpressCard adapters sit at bases such as 0xD010.
start_boot ports 0x378 0x278 0xd010
start_boot none
boots_finish() {
  finish_boot ports
  finish_boot none
}
stage "kernel: two boots side by side" boots_finish

collect ports
grep '^@info ' "$work/ports.console" >&2 || true
check_passive
# Each file holds, in order, what the lp driver printed, then the strobed
# bytes of pinlamp-cli, nothing else.
expect_file "ports: the bytes of 0x378 reach its file, in order" "$work/ports.0x378" \
  'lp to 0x378\nto LPT1lp holds it\n'
expect_file "ports: the bytes of 0x278 reach its file, in order" "$work/ports.0x278" \
  'lp to 0x278\nto LPT2\n'
expect_file "ports: the bytes of 0xD010 reach its file, in order" "$work/ports.0xd010" \
  'lp to 0xD010\nto 0xD010'
# After a strobe the emulated printer raises Busy, then pulses Ack low, one
# step at each read of the status: the tool's look at the registers before
# the watch takes the first, so the record starts inside Ack's pulse.
check_vcd "ports: the watch's VCD is read by sigrok-cli and shows Busy, then Ack" \
  "$work/watch.vcd" "ack:01 busy:10 paperend:0 select:1 error:1"
collect none

echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
