#!/bin/busybox sh
# /init of the kernel test's guest (scripts/test-kernel.sh): loads Debian's
# parallel-port modules as a Debian system would, runs pinlamp-cli through
# the cases of the boot named on the kernel's command line and reports each
# on the console as "@case NAME ok" or "@case NAME fail WHY", then "@done",
# and powers off. Should the script die, the kernel panics and QEMU, told
# not to reboot, ends. Files for the host go to the console between
# "@file NAME" and "@end".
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

# tool ARGS...: pinlamp-cli, bounded; its output in ./out and ./err, its
# exit status in $status.
tool() {
  status=0
  # Not even busybox's timeout, which outlives the tool by up to a second,
  # may keep a test's device open.
  timeout 30 pinlamp-cli "$@" >out 2>err 3>&- || status=$?
  [ $status -ne 124 ] && [ $status -ne 143 ] || { why="pinlamp-cli $* did not end within 30 s"; return 1; }
  [ $status -lt 128 ] || { why="pinlamp-cli $* died of signal $((status - 128))"; return 1; }
}

# expect STATUS: the last tool run ended with STATUS.
expect() {
  [ $status -eq $1 ] && return 0
  why="exit status $status, not $1: $(head -c 300 err | tr '\n' '|')"
  return 1
}

# has FILE PATTERN...: FILE holds each grep pattern.
has() {
  file=$1
  shift
  for pattern in "$@"; do
    grep -q -e "$pattern" $file || { why="no '$pattern' in $file: $(head -c 300 $file | tr '\n' '|')"; return 1; }
  done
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

# The emulated ports: each base in decimal, as /proc gives it, and in hex,
# as the tool writes it.
ports="888:0x378 632:0x278 53264:0xD010"

ports_found() {
  for port in $ports; do
    base=${port%:*}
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
  for port in $ports; do
    name=$(port_at ${port%:*})
    printf 'lp to %s\n' ${port#*:} >/dev/lp${name#parport} || { why="write to lp failed"; return 1; }
  done
  rmmod lp || why="rmmod lp failed"
}

list_ports() {
  tool list && expect 0 || return 1
  for base in 0x378 0x278 0xD010; do
    line=$(grep "^/dev/parport[0-9]* *$base " out) || { why="no line for $base: $(tr '\n' '|' <out)"; return 1; }
    case $line in
    *"SPP, bidirectional"*) ;;
    *) why="$line"; return 1 ;;
    esac
  done
  grep -q " 0x378 .* usable$" out && grep -q " 0x278 .* usable$" out || { why="$(tr '\n' '|' <out)"; return 1; }
}

# parport_pc is loaded and finds no port: list does not ask to load it.
no_port_listed() {
  tool list && expect 1 && has err "no parallel port" "parport_pc is loaded and found none"
}

# send PORT TEXT: each byte of TEXT through the port as a printer takes it:
# the byte on the data lines, then a pulse of Strobe (low, then high) with
# Init high and SelectIn low.
send() {
  for byte in $(printf '%s' "$2" | od -An -tx1); do
    tool --port $1 write data=0x$byte init=1 selectin=0 strobe=0 && expect 0 || return 1
    tool --port $1 write strobe=1 && expect 0 || return 1
  done
}

write_strobes() {
  send LPT1 "to LPT1" && send LPT2 "to LPT2"
}

# A port at a base of its own, as PCIe adapters have, named by its base.
any_base() {
  tool list && expect 0 && has out " 0xD010 .* usable$" || return 1
  send 0xD010 "to 0xD010"
}

# Data stays in the latch from one program to the next; ppdev gives each new
# user control 0x0C (Strobe, AutoLF and Init high, SelectIn low).
read_back() {
  tool --port LPT2 write data=0xA5 strobe=1 autolf=0 init=1 selectin=1 && expect 0 || return 1
  tool --port LPT2 read --json && expect 0 || return 1
  # One line, without blanks, so that each line's members can be matched.
  tr -d ' \n' <out >flat
  has flat '"data":165' '"control":12' '"data_lines":"out"' \
    '"name":"d0"[^}]*"level":"High"' '"name":"d1"[^}]*"level":"Low"' '"name":"d7"[^}]*"level":"High"' \
    '"name":"strobe"[^}]*"level":"High"' '"name":"autolf"[^}]*"level":"High"' \
    '"name":"init"[^}]*"level":"High"' '"name":"selectin"[^}]*"level":"Low"'
}

# Turned around, the emulated port's data lines read 0xFF whatever the latch
# holds. The data written meanwhile stays in the latch; ppdev makes the lines
# outputs again for the next program, which then drives it.
input_mode() {
  tool --port LPT2 write dir=in data=0x5A && expect 0 && has err "kept in the port but not driven" &&
    has out "the data lines are inputs; pins 2-9 read 0xFF" || return 1
  tool --port LPT2 read --json && expect 0 && has out '"data": 90' '"data_lines": "out"'
}

# Nothing outside can drive the emulated port's data lines, and turned
# around they read 0xFF whatever the latch holds: triggers finds that they
# do not read back the latch, takes them as inputs, and records what they
# read, the lines high from start to end, as one code on before the record
# and still on after it; then the port is put back with its lines outputs.
triggers_records_honestly() {
  tool --port LPT2 triggers --for 200ms --format json && expect 0 || return 1
  tr -d ' \n' <out >flat
  has flat '"codes":\[{"value":255,"onset_us":0' '"flags":\["held","at-start"\]' \
    '"transitions":0' '"per_value":\[{"value":255,"count":1' || return 1
  tool --port LPT2 read --json && expect 0 && has out '"data_lines": "out"'
}

# A watch right after a strobe: the emulated printer answers with Busy and
# then a pulse of Ack, a step at each read of the status once Strobe is high
# again (as the watch's claim leaves it); the host reads the VCD.
watch_records() {
  tool --port LPT2 write data=0x0a strobe=0 && expect 0 || return 1
  tool --port LPT2 watch --for 500ms --format vcd --output /tmp/watch.vcd && expect 0 || return 1
  has /tmp/watch.vcd '\$var' '\$enddefinitions' || return 1
  echo "@file watch.vcd"
  cat /tmp/watch.vcd
  echo "@end"
}

# lp registers on every port it finds, and the tool asks for a port alone:
# a port lp holds, and one it only has registered on, are refused at once
# as busy, naming lp; once lp is gone they are usable again.
held_by_lp() {
  insmod /lib/modules/lp.ko || { why="insmod lp failed"; return 1; }
  name=$(port_at 888)
  # lp holds its port from its first write until the device is closed.
  exec 3>/dev/lp${name#parport}
  printf 'lp holds it\n' >&3
  holder=$(cat $proc/$name/devices/active)
  [ "$holder" = lp ] || { why="$name is held by '$holder', not lp"; exec 3>&-; rmmod lp; return 1; }
  result=0
  { tool --port LPT1 read && expect 1 && has err "held by lp" "modprobe -r lp"; } || result=1
  [ $result -eq 0 ] && { tool --port LPT2 read && expect 1 && has err "held by lp" "modprobe -r lp"; } || result=1
  [ $result -eq 0 ] && { tool list && expect 1 && has out "0x378 .*not usable.*lp" "0x278 .*not usable.*lp"; } || result=1
  exec 3>&-
  rmmod lp || { why="rmmod lp failed"; return 1; }
  [ $result -eq 0 ] && { tool --port LPT2 read && expect 0; } || result=1
  return $result
}

# lp loaded while the tool holds a port: lp cannot register there, and its
# loading neither waits nor takes the port.
lp_beside_a_held_port() {
  start_watch LPT2 632 || return 1
  result=0
  timeout 20 insmod /lib/modules/lp.ko 2>insmod.err || { why="insmod lp: $(cat insmod.err)"; result=1; }
  name=$(port_at 632)
  [ "$(cat $proc/$name/devices/active)" = ppdev${name#parport} ] || { why="the watch lost its port"; result=1; }
  stop_watch || result=1
  [ $status -eq 0 ] || { why="${why:-the watch ended with status $status}"; result=1; }
  rmmod lp 2>/dev/null
  return $result
}

# uptime_cs: hundredths of a second since the boot.
uptime_cs() {
  read up rest </proc/uptime
  echo $((${up%.*} * 100 + 1${up#*.} - 100))
}

# writer_loop PORT RUNS TAG: RUNS short writes to PORT, one after the other;
# any status but 0 (done) or 1 (busy) goes to ./bad.TAG.
writer_loop() {
  i=0
  while [ $i -lt $2 ]; do
    st=0
    timeout 20 pinlamp-cli --port $1 write data=$((i % 256)) >/dev/null 2>>writers.err 3>&- || st=$?
    case $st in 0) ;; 1) echo busy >>busy.$3 ;; *) echo "$1 run $i: status $st" >>bad.$3 ;; esac
    i=$((i + 1))
  done
}

# Many short users at once, on three ports and then on one: none waits in
# the kernel for another, all end within a bound, none is left behind and
# every port is free afterwards.
many_short_writers() {
  rm -f bad.* busy.* writers.err
  start=$(uptime_cs)
  writer_loop LPT1 30 a & a=$!
  writer_loop LPT2 30 b & b=$!
  writer_loop 0xD010 30 c & c=$!
  wait $a $b $c
  three=$(($(uptime_cs) - start))
  [ -e busy.a ] || [ -e busy.b ] || [ -e busy.c ] && { why="a port was busy with only its own loop: $(head -c 200 writers.err)"; return 1; }
  start=$(uptime_cs)
  for tag in d e f g; do writer_loop LPT1 20 $tag & done
  wait
  four=$(($(uptime_cs) - start))
  echo "@info many-short-writers: 3 x 30 on three ports in $three cs, 4 x 20 on LPT1 in $four cs"
  for file in bad.*; do
    [ -e "$file" ] && { why="$(head -n 3 $file | tr '\n' '|')"; return 1; }
  done
  [ $three -lt 6000 ] && [ $four -lt 6000 ] || { why="took $three and $four cs"; return 1; }
  pidof pinlamp-cli >/dev/null && { why="a pinlamp-cli is left behind"; return 1; }
  for port in $ports; do
    name=$(port_at ${port%:*})
    [ "$(cat $proc/$name/devices/active)" = none ] || { why="$name is still held"; return 1; }
  done
  tool --port LPT1 read && expect 0
}

# Closed standard streams: the port's device must not take their place, or
# what the tool says would go out of the port (the host checks its file).
closed_streams() {
  for args in "read" "read --json"; do
    st=0
    timeout 30 pinlamp-cli --port LPT2 $args >&- 3>&- || st=$?
    [ $st -eq 0 ] || { why="read $args >&-: status $st"; return 1; }
    st=0
    timeout 30 pinlamp-cli --port LPT2 $args <&- >&- 2>&- 3>&- || st=$?
    [ $st -eq 0 ] || { why="read $args with no streams: status $st"; return 1; }
  done
  # A write that has something to say on standard error.
  st=0
  timeout 30 pinlamp-cli --port LPT2 write dir=in data=0x5A >/dev/null 2>&- 3>&- || st=$?
  [ $st -eq 0 ] || { why="write 2>&-: status $st"; return 1; }
}

# mark N: a marker byte N (1 to 255) written to port 0x80, where QEMU's trace
# of port writes shows it between the commands it separates.
mark() {
  printf "\\$(printf %o $1)" | dd of=/dev/port bs=1 seek=128 count=1 conv=notrunc 2>/dev/null
}

# Commands that only look, each between two markers; the host reads the
# trace: no data register written, no port but the named one touched.
passive_commands() {
  [ -c /dev/port ] || { why="no /dev/port"; return 1; }
  mark 17; tool --port LPT2 read && expect 0 || return 1
  mark 18; tool list && expect 0 || return 1
  mark 19; tool --port LPT2 watch --for 300ms && expect 0 || return 1
  mark 20; tool --port 0xD010 read --json && expect 0 || return 1
  mark 21; tool --port /dev/null read && expect 1 || return 1
  mark 22
}

# count --irq against QEMU's port. Its interrupt (ISA IRQ 7 on every
# emulated port) is raised when the control register is written with Init
# and SelectIn set and Strobe clear while the register's interrupt enable
# bit is set, which ppdev sets when it claims the port; a read of the status
# lowers it again, and the count reads the status all the time. Here the
# guest writes that value (0x1C) ten times through /dev/port while
# pinlamp-cli holds the port: ten interrupts. Only one port can have IRQ 7:
# parport_pc gives it to the first port it sets up (the one at 0xD010 here)
# and -1 to the others ("irq 7 in use, resorting to polled operation"), for
# which count --irq says the port has none.
irq_of() { cat $proc/$1/irq 2>/dev/null; }
count_irq() {
  with= without=
  for dir in $proc/parport*; do
    [ -f $dir/irq ] || continue
    echo "@info $(basename $dir) at $(cut -f1 $dir/base-addr): irq $(cat $dir/irq)"
    case $(cat $dir/irq) in
    7) with=$(basename $dir) ;;
    none | -1) without=$(basename $dir) ;;
    esac
  done
  [ -n "$with" ] && [ -n "$without" ] || { why="no port with IRQ 7 and one without"; return 1; }
  control=$(($(cut -f1 $proc/$with/base-addr) + 2))
  status=0
  timeout 30 pinlamp-cli --port /dev/$with count --irq --for 5s --format json >out 2>err 3>&- &
  counting=$!
  sleep 2
  i=0
  while [ $i -lt 10 ]; do
    printf '\034' | dd of=/dev/port bs=1 seek=$control count=1 conv=notrunc 2>/dev/null
    i=$((i + 1))
  done
  wait $counting || status=$?
  expect 0 && has out '"counted": true' '"port_irq": "7"' || return 1
  interrupts=$(sed -n 's/^ *"interrupts": \([0-9]*\),*$/\1/p' out)
  [ "${interrupts:-0}" -ge 10 ] ||
    { why="$interrupts interrupts, not 10 or more: $(tr -d ' \n' <out | head -c 300)"; return 1; }
  echo "@info count --irq on $with: $interrupts interrupts for 10 writes"
  tool --port /dev/$without count --irq --for 200ms && expect 1 &&
    has out "interrupts not counted: .*has no interrupt (its irq in .* is none)" "irq=7"
}

# A pulse on a port whose card goes away: the loss is said, and the run ends
# with status 1 (by itself, or when asked).
pulse_port_goes_away() {
  device=$(pnp_device_at 0x278) || { why="no PnP device at 0x278"; return 1; }
  timeout 60 pinlamp-cli --port LPT2 pulse d0 --width 1ms >/dev/null 2>watch.err 3>&- &
  watch=$!
  name=$(port_at 632)
  for i in $(seq 150); do
    [ "$(cat $proc/$name/devices/active 2>/dev/null)" = ppdev${name#parport} ] && break
    sleep 0.2
  done
  echo $device >/sys/bus/pnp/drivers/parport_pc/unbind
  for i in $(seq 50); do
    kill -0 $watch 2>/dev/null || break
    sleep 0.2
  done
  stop_watch || return 1
  [ $status -eq 1 ] || { why="the pulse ended with status $status: $(head -c 200 watch.err)"; return 1; }
  has watch.err "went away"
}

# start_watch PORT BASE: a watch of PORT in the background, its stderr in
# ./watch.err, once it holds the port at BASE (decimal); stop_watch ends it
# with SIGTERM as a user would, leaving its exit status in $status.
start_watch() {
  timeout 60 pinlamp-cli --port $1 watch --for 50s >/dev/null 2>watch.err 3>&- &
  watch=$!
  name=$(port_at $2)
  for i in $(seq 150); do
    [ "$(cat $proc/$name/devices/active 2>/dev/null)" = ppdev${name#parport} ] && return 0
    sleep 0.2
  done
  why="$name was never held"
  stop_watch
  return 1
}
stop_watch() {
  status=0
  kill -TERM $watch 2>/dev/null
  for i in $(seq 50); do
    kill -0 $watch 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 $watch 2>/dev/null; then
    why="${why:-the watch did not end on SIGTERM}"
    kill -KILL $watch
  fi
  wait $watch || status=$?
  [ -z "$why" ] || return 1
  [ $status -lt 128 ] || { why="the watch died of signal $((status - 128))"; return 1; }
}

# A second user of a held port is told at once; the other ports stay free.
held_by_another_program() {
  start_watch LPT2 632 || return 1
  result=0
  start=$(uptime_cs)
  { tool --port LPT2 read && expect 1 && has err "another program holds it"; } || result=1
  took=$(($(uptime_cs) - start))
  [ $result -ne 0 ] || [ $took -lt 100 ] || { why="busy was said after $took cs"; result=1; }
  [ $result -eq 0 ] && { tool --port LPT1 read && expect 0; } || result=1
  stop_watch && return $result
}

not_in_group_lp() {
  status=0
  timeout 30 su -s /bin/sh user -c 'pinlamp-cli read' >out 2>err || status=$?
  expect 1 && has err "permission denied" "adduser"
}

# The PnP device that holds the port at I/O address $1 (hex).
pnp_device_at() {
  for device in /sys/bus/pnp/drivers/parport_pc/*/; do
    grep -q "io $1-" $device/resources 2>/dev/null && { basename $device; return 0; }
  done
  return 1
}

# The card goes away under a running watch: the kernel unbinds its driver,
# as it does when a PCI or ExpressCard adapter is removed. The watch says so
# and ends with status 1 (by itself, or when asked).
port_goes_away() {
  device=$(pnp_device_at 0x378) || { why="no PnP device at 0x378"; return 1; }
  start_watch LPT1 888 || return 1
  echo $device >/sys/bus/pnp/drivers/parport_pc/unbind
  for i in $(seq 100); do
    grep -q "went away" watch.err && break
    sleep 0.2
  done
  stop_watch || return 1
  [ $status -eq 1 ] || { why="the watch ended with status $status"; return 1; }
  has watch.err "parport[0-9] (0x378): the port went away"
}

case $boot in
ports)
  check modules-load load_modules
  check ports-found ports_found
  check lp-prints lp_prints
  check list-ports list_ports
  check write-strobes write_strobes
  check any-base any_base
  check read-back read_back
  check input-mode input_mode
  check watch-records watch_records
  check triggers-records-honestly triggers_records_honestly
  check passive-commands passive_commands
  check count-irq count_irq
  check closed-streams closed_streams
  check many-short-writers many_short_writers
  check held-by-lp held_by_lp
  check lp-beside-a-held-port lp_beside_a_held_port
  check held-by-another-program held_by_another_program
  check not-in-group-lp not_in_group_lp
  check pulse-port-goes-away pulse_port_goes_away
  check port-goes-away port_goes_away
  ;;
none)
  check modules-load load_modules
  check no-port-listed no_port_listed
  ;;
*)
  echo "@case boot-name fail unknown boot '$boot'"
  ;;
esac
echo "@done"
poweroff -f
