#!/usr/bin/env bash
# usb_tree.sh VIRTUAL-PRINTER: the fake sysfs/dev tree and a firmware update
# over the pseudo-terminal, as the download tool meets them.
set -euo pipefail
VP="$1"
R="$(mktemp -d "${TMPDIR:-/tmp}/usb-tree.XXXXXX")"
# shellcheck source=../support/vprinter.sh
. "$(dirname "$0")/../support/vprinter.sh"
trap vp_stop EXIT
fail() { echo "FAIL: $*" >&2; echo "kept: $R" >&2; exit 1; }
vp_start_usb "$R/tree" "$R/out" "$R/log" --phase-ms 200 --restart-ms 600 --lifetime 60 \
  --printer 12345678 --printer AB000001:noserial || fail "no tree"

S="$R/tree/sys"
for n in 0 1; do
  intf="$(readlink -f "$S/class/usbmisc/lp$n/device")"
  [ "$(cat "$intf/bInterfaceClass")" = 07 ] || fail "lp$n interface class"
  [ "$(cat "$intf/../idVendor")" = 066f ] || fail "lp$n vendor"
  [ -c "$(readlink -f "$R/tree/dev/usb/lp$n")" ] || fail "lp$n node is no terminal"
done
[ "$(cat "$(readlink -f "$S/class/usbmisc/lp0/device")/../serial")" = 12345678 ] || fail "lp0 serial"
[ ! -e "$(readlink -f "$S/class/usbmisc/lp1/device")/../serial" ] || fail "lp1 should have no sysfs serial"

# ask NODE PRINTF-FRAME -> the answer as hex
ask() {
  exec 5<>"$1"
  printf "$2" >&5
  timeout 1 dd bs=256 count=1 <&5 2>/dev/null | od -An -tx1 | tr -s ' \n' ' ' | sed 's/^ //;s/ $//'
  exec 5>&-
}
N="$R/tree/dev/usb/lp0"
[ "$(ask "$R/tree/dev/usb/lp1" '\x1b!GPS\x00\x00\x00\x00\r')" = "1b 21 47 50 53 00 06 00 00 00 08 41 42 30 30 30 30 30 31 0d" ] ||
  fail "lp1 serial query"
[ "$(ask "$N" '\x1b!DFW\x00\x00\x00\x04\x05\x01\x02\x03\r')" = "1b 21 44 46 57 00 15 00 00 00 00 0d" ] ||
  fail "a wrong checksum must be refused"
[ "$(ask "$N" '\x1b!DFW\x00\x00\x00\x04\x06\x01\x02\x03\r')" = "1b 21 44 46 57 00 06 00 00 00 00 0d" ] || fail "firmware file"
for step in E D V; do
  [ "$(ask "$N" "\\x1b!DF$step\\x00\\x00\\x00\\x00\\r")" = "1b 21 44 46 $(printf '%x' "'$step") 00 06 00 00 00 00 0d" ] ||
    fail "!DF$step refused"
  sleep 0.3
done
[ "$(ask "$N" '\x1b!DFS\x00\x00\x00\x00\r')" = "1b 21 44 46 53 00 06 00 00 00 02 04 64 0d" ] || fail "verify progress"
ask "$N" '\x1b!DFR\x00\x00\x00\x01\x00\r' >/dev/null
sleep 0.4
[ ! -e "$N" ] || fail "the node should vanish after the restart"
for _ in $(seq 30); do [ -e "$N" ] && break; sleep 0.1; done
[ -e "$N" ] || fail "the node did not come back"
[ "$(ask "$N" '\x1b!GVT\x00\x00\x00\x00\r')" = "1b 21 47 56 54 00 06 00 00 00 08 00 00 03 10 00 01 00 02 0d" ] ||
  fail "new version after the update"
rm -rf "$R"
echo PASS
