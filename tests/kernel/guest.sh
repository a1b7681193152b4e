#!/bin/busybox sh
# /init of the kernel test's guest (scripts/test-kernel.sh): loads Debian's
# parallel-port modules as a Debian system would, runs the cases of the boot
# named on the kernel's command line and reports each on the console as
# "@case NAME ok" or "@case NAME fail WHY", then "@done", and powers off.
# Should the script die, the kernel panics and QEMU, told not to reboot, ends.
/bin/busybox --install -s /bin
export PATH=/bin
mkdir -p /proc /sys /dev /tmp
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
cd /tmp

boot=
for word in $(cat /proc/cmdline); do
  case $word in pinlamp_boot=*) boot=${word#*=} ;; esac
done

# Users as on a Debian system: root, group lp owning the ports as udev would
# set them, and a user outside it.
printf 'root:x:0:0:root:/root:/bin/sh\nuser:x:1000:1000:user:/tmp:/bin/sh\n' >/etc/passwd
printf 'root:x:0:\nlp:x:7:\nuser:x:1000:\n' >/etc/group

why=
# check NAME FUNCTION: runs one case; the function sets $why when it fails.
check() {
  why=
  if "$2" && [ -z "$why" ]; then
    echo "@case $1 ok"
  else
    echo "@case $1 fail ${why:-exit status $?}"
  fi
}

proc=/proc/sys/dev/parport

# The parportN whose base address is $1 (decimal), or nothing.
port_at() {
  for dir in $proc/parport*; do
    [ -f "$dir/base-addr" ] || continue
    set -- "$1" $(cat "$dir/base-addr")
    [ "$2" = "$1" ] && { basename "$dir"; return 0; }
  done
  return 1
}

load_modules() {
  for module in parport parport_pc ppdev; do
    insmod /lib/modules/$module.ko || { why="insmod $module failed"; return 1; }
  done
  chgrp lp /dev/parport* 2>/dev/null
  chmod 660 /dev/parport* 2>/dev/null
  return 0
}

two_ports_found() {
  for base in 888 632; do
    name=$(port_at $base) || { why="no parport at base $base"; return 1; }
    modes=$(cat $proc/$name/modes)
    [ "$modes" = "PCSPP,TRISTATE" ] || { why="$name modes '$modes'"; return 1; }
    [ -c /dev/$name ] || { why="/dev/$name is not a character device"; return 1; }
  done
}

# The lp driver prints to each port: the wiring from the guest's port to
# the host's file, checked on the host.
lp_prints() {
  insmod /lib/modules/lp.ko || { why="insmod lp failed"; return 1; }
  for base in 888:0x378 632:0x278; do
    name=$(port_at ${base%:*})
    printf 'lp to %s' ${base#*:} >/dev/lp${name#parport} || { why="write to lp failed"; return 1; }
  done
  rmmod lp || why="rmmod lp failed"
}

no_port_found() {
  ls $proc | grep -q '^parport[0-9]' && { why="found $(ls $proc | tr '\n' ' ')"; return 1; }
  ls /dev | grep -q '^parport' && { why="found /dev/parport*"; return 1; }
  return 0
}

case $boot in
ports)
  check modules-load load_modules
  check two-ports-found two_ports_found
  check lp-prints lp_prints
  ;;
none)
  check modules-load load_modules
  check no-port-found no_port_found
  ;;
*)
  echo "@case boot-name fail unknown boot '$boot' in $(cat /proc/cmdline)"
  ;;
esac
echo "@done"
poweroff -f
