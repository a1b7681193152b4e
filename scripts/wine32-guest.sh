#!/usr/bin/env bash
# Runs a job under Wine's 32-bit side, which this machine's kernel may not
# run: in a QEMU guest that boots Debian's own kernel over a root of Debian's
# packages with Wine's 32-bit side, on a throw-away layer over a prepared Wine
# prefix.
#   scripts/wine32-guest.sh JOB.sh    boots, runs `bash JOB.sh` and exits with its status
#   scripts/wine32-guest.sh --build   only builds the guest, when it is not cached yet
# Inside, the job finds this project's tree and its own folder at their host
# paths (CTest's files hold absolute paths), a ready Wine session
# (WINEPREFIX set, WINEARCH=win32, the server running) and DISPLAY on an Xvfb
# of its own; it starts in its own folder, with PINLAMP_EMULATED=1. Its
# output (standard output and error, together) comes as it is written.
#
# The guest is built once and kept outside the clone, in
# $PINLAMP_CACHE/wine32-guest/KEY (PINLAMP_CACHE defaults to
# /var/cache/pinlamp), KEY naming the suite, the package list and the
# kernel, so that every clone on the machine shares it.
#   PINLAMP_GUEST_BOOT_SECONDS   time a boot may take to reach the job (default 300)
#   PINLAMP_GUEST_JOB_SECONDS    time the job may take (default 3600)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/debian-kernel.sh"

boot_seconds=${PINLAMP_GUEST_BOOT_SECONDS:-300}
job_seconds=${PINLAMP_GUEST_JOB_SECONDS:-3600}
cache=${PINLAMP_CACHE:-/var/cache/pinlamp}/wine32-guest

# What the jobs need, and no more: Wine's 32-bit side alone (the prefix is a
# 32-bit Windows, so Wine's 64-bit side is not needed), an X server and
# xdotool to drive windows, ImageMagick to read screenshots, ctest, and the
# mingw-w64 objdump that reads the programs' imports.
packages=(wine wine32:i386 xvfb xdotool imagemagick fonts-liberation cmake binutils-mingw-w64-x86-64)
# The modules that reach the disk and the shared folders, in load order.
modules=(virtio_ring virtio virtio_pci_legacy_dev virtio_pci_modern_dev virtio_pci virtio_blk
  crc16 mbcache jbd2 crc32c_generic ext4 netfs fscache 9pnet 9pnet_virtio 9p)

usage() { sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
[[ $# -eq 1 ]] || usage
[[ $1 == --build || -f $1 ]] || { [[ $1 == -* ]] && usage; echo "wine32-guest: no job $1" >&2; exit 2; }

suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
kernel_package=$(debian_kernel_package)
# A change of this script's layout of the guest is a new guest too.
layout=1
key=$(printf '%s\n' "$layout" "$suite" "$kernel_package" "${packages[@]}" "${modules[@]}" |
  sha256sum | cut -c1-16)
guest=$cache/$key

work=$(mktemp -d /tmp/pinlamp-guest-XXXXXX)
qemu_pid=""
cleanup() {
  [[ -n $qemu_pid ]] && kill "$qemu_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

seconds_since() { echo $(($(date +%s) - $1)); }

build_root() {
  local tree=$guest/root.tree started
  started=$(date +%s)
  echo "== wine32 guest: Debian $suite with ${packages[*]} (takes about 10 minutes)" >&2
  remove_tree "$tree"
  mmdebstrap --quiet --mode=root --variant=apt --architectures=amd64,i386 \
    --include="$(IFS=,; echo "${packages[*]}")" \
    --aptopt='APT::Install-Recommends "false"' \
    --dpkgopt='path-exclude=/usr/share/doc/*' --dpkgopt='path-exclude=/usr/share/man/*' \
    --dpkgopt='path-exclude=/usr/share/info/*' --dpkgopt='path-exclude=/usr/share/locale/*' \
    --dpkgopt='path-exclude=/usr/share/lintian/*' \
    "$suite" "$tree" >"$work/mmdebstrap.log" 2>&1 ||
    { tail -n 40 "$work/mmdebstrap.log" >&2; echo "wine32-guest: mmdebstrap failed" >&2; exit 1; }
  rm -rf "$tree"/var/cache/apt/* "$tree"/var/lib/apt/lists/*
  echo "== wine32 guest: root built in $(seconds_since "$started") s, $(du -sh "$tree" | cut -f1)" >&2
  # A disk image from the tree, with no loop mount; sparse, so 4G costs
  # only what it holds.
  mke2fs -q -t ext4 -L pinlamp -d "$tree" "$guest/root.img.part" 4G
  mv "$guest/root.img.part" "$guest/root.img"
  remove_tree "$tree"
}

# A build cut short can leave the host's /proc or /dev mounted in the tree:
# unmount them before removing it, and never cross into another file system.
remove_tree() {
  [[ -e $1 ]] || return 0
  local mount
  while read -r mount; do
    umount -l "$mount" 2>/dev/null || true
  done < <(awk -v tree="$1/" 'index($2, tree) == 1 { print $2 }' /proc/mounts | sort -r)
  rm -rf --one-file-system "$1"
}

# pack_initramfs MODE: busybox, the modules and our /init, which mounts the
# root and the shares and runs the job in the root.
pack_initramfs() {
  local tree=$work/initramfs module
  mkdir -p "$tree/bin" "$tree/lib/modules"
  cp /bin/busybox "$tree/bin/busybox"
  for module in "${modules[@]}"; do cp "$guest/kernel/modules/$module.ko" "$tree/lib/modules/"; done
  printf '%s\n' "${modules[@]}" >"$tree/lib/modules/order"
  cp "$root/scripts/wine32-guest/init" "$tree/init"
  cp "$root/scripts/wine32-guest/session.sh" "$tree/session.sh"
  chmod 755 "$tree/init"
  (cd "$tree" && find . | busybox cpio -o -H newc -R 0:0 2>/dev/null) >"$work/initramfs.cpio"
}

# boot DISK JOB: boots over DISK with the job's and the tree's folders
# shared, shows the job's output as it is written, and sets `status` to
# the job's exit status. Fails when the guest does not reach the job in
# time, or the job does not end in time.
boot() {
  local disk=$1 job=$2 shares=() params="" index=0 path parent started shared=()
  # Parents before children; a folder inside one already shared comes with it.
  while read -r path; do
    for parent in "${shared[@]}"; do [[ $path == "$parent"/* ]] && continue 2; done
    shared+=("$path")
    [[ $path != *[[:space:]]* ]] || { echo "wine32-guest: a folder with a space cannot be shared: $path" >&2; exit 1; }
    shares+=(-virtfs "local,path=$path,mount_tag=share$index,security_model=none")
    params+=" pinlamp_share$index=$path"
    index=$((index + 1))
  done < <(printf '%s\n' "$root" "$(dirname "$job")" "$work/share" | sort -u |
    awk '{ print length($0), $0 }' | sort -n | cut -d' ' -f2-)
  : >"$work/share/output"
  started=$(date +%s)
  # QEMU's default CPU model: with -cpu max every Wine process dies on a
  # page fault in the guest.
  qemu-system-x86_64 -nographic -no-reboot -nic none -m 3072 -smp 2 -accel tcg,thread=multi \
    -kernel "$guest/kernel/vmlinuz" -initrd "$work/initramfs.cpio" \
    -append "console=ttyS0 loglevel=1 quiet panic=-1 pinlamp_job=$job pinlamp_tree=$root pinlamp_work=$work/share$params" \
    -drive "file=$disk,if=virtio,format=qcow2,cache=unsafe,discard=unmap" \
    "${shares[@]}" </dev/null >"$work/console.log" 2>&1 &
  qemu_pid=$!
  tail -n +1 -f --pid="$qemu_pid" "$work/share/output" &
  local tail_pid=$! limit=$boot_seconds phase=boot
  while kill -0 "$qemu_pid" 2>/dev/null; do
    if [[ $phase == boot && -e $work/share/started ]]; then
      echo "== wine32 guest: booted in $(seconds_since "$started") s" >&2
      phase=job
      started=$(date +%s)
      limit=$job_seconds
    fi
    if (($(seconds_since "$started") > limit)); then
      kill "$qemu_pid" 2>/dev/null || true
      wait "$qemu_pid" 2>/dev/null || true
      qemu_pid=""
      sleep 1
      kill "$tail_pid" 2>/dev/null || true
      if [[ $phase == boot ]]; then
        echo "wine32-guest: the guest did not boot within $boot_seconds s" >&2
      else
        echo "wine32-guest: the job did not end within $job_seconds s" >&2
      fi
      show_console
      exit 1
    fi
    sleep 1
  done
  wait "$qemu_pid" || true
  qemu_pid=""
  wait "$tail_pid" 2>/dev/null || true
  if [[ ! -s $work/share/status ]]; then
    echo "wine32-guest: the guest stopped before its job ended" >&2
    show_console
    exit 1
  fi
  status=$(cat "$work/share/status")
}

show_console() {
  echo "---- the guest's console (last 30 lines)" >&2
  tr -d '\r' <"$work/console.log" | tail -n 30 >&2
}

prepare_prefix() {
  local started
  started=$(date +%s)
  echo "== wine32 guest: preparing the Wine prefix (takes a few minutes)" >&2
  qemu-img create -q -f qcow2 -b "$guest/root.img" -F raw "$guest/prefix.qcow2.part"
  pack_initramfs
  boot "$guest/prefix.qcow2.part" "$root/scripts/wine32-guest/prepare.sh"
  [[ $status -eq 0 ]] || { echo "wine32-guest: the prefix was not prepared (status $status)" >&2; exit 1; }
  mv "$guest/prefix.qcow2.part" "$guest/prefix.qcow2"
  echo "== wine32 guest: prefix prepared in $(seconds_since "$started") s" >&2
}

build_guest() {
  [[ -f $guest/prefix.qcow2 ]] && return 0
  bash "$root/scripts/setup.sh" --test
  mkdir -p "$guest"
  local started
  started=$(date +%s)
  [[ -f $guest/kernel/vmlinuz ]] || debian_kernel_fetch "$guest/kernel" "${modules[@]}"
  [[ -f $guest/root.img ]] || build_root
  prepare_prefix
  # A guest of another key is of no use any more.
  local other
  for other in "$cache"/*; do
    [[ $other != "$guest" && -d $other ]] && remove_tree "$other"
  done
  echo "== wine32 guest: built in $(seconds_since "$started") s;" \
    "$(du -sh --apparent-size "$guest" | cut -f1) apparent, $(du -sh "$guest" | cut -f1) on disk, in $guest" >&2
}

mkdir -p "$work/share"
mkdir -p "$cache"
# One build at a time on the machine; jobs share the finished guest.
exec 9>"$cache/.lock"
flock 9
build_guest
flock -u 9
[[ $1 == --build ]] && exit 0

job=$(realpath "$1")
qemu-img create -q -f qcow2 -b "$guest/prefix.qcow2" -F qcow2 "$work/layer.qcow2"
pack_initramfs
boot "$work/layer.qcow2" "$job"
exit "$status"
