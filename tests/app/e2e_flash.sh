#!/usr/bin/env bash
# zelvo-download flash against a virtual USB printer: the whole update must
# reach the printer and exit 0; with no printer, or a serial number that no
# printer has, it must exit 3 and send nothing.
set -euo pipefail
VP="$1"
TOOL="$2"
ROOT="$(mktemp -d)"
# shellcheck source=../support/vprinter.sh
. "$(dirname "$0")/../support/vprinter.sh"
cleanup() {
  vp_stop
  rm -rf "$ROOT"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export ZELVO_CONFIG_DIR="$ROOT/config"

head -c 4099 /dev/urandom > "$ROOT/fw.rbn"

# No printer at all: an empty tree.
mkdir -p "$ROOT/empty/sys/class/usbmisc" "$ROOT/empty/dev/usb"
set +e
ZELVO_SYSFS="$ROOT/empty/sys" ZELVO_DEVFS="$ROOT/empty/dev" "$TOOL" flash "$ROOT/fw.rbn" > "$ROOT/none.out"
rc=$?
set -e
[ "$rc" -eq 3 ] || fail "no printer: exit $rc, expected 3"
grep -q "Please, Device checking !!" "$ROOT/none.out" || fail "no printer: no device-check line"
! grep -q "OpenDeviceEx" "$ROOT/none.out" || fail "no printer: something was opened"
vp_start_usb "$ROOT/vp" "$ROOT/out" "$ROOT/vp.log" --phase-ms 2000 --restart-ms 2000 \
    --new-version 0310 --lifetime 120 || fail "virtual printer did not start"
TRAFFIC="$ROOT/out/traffic.json"
frames() { grep -c '"code"' "$TRAFFIC" 2>/dev/null || true; }

# A serial number that is only a prefix of the printer's must not reach it,
# nor may a file that is no firmware image.
before=$(frames)
set +e
"$TOOL" flash "$0" > "$ROOT/notfw.out" 2>&1
rc=$?
set -e
[ "$rc" -eq 2 ] || fail "non-.rbn file: exit $rc, expected 2"
[ "$(frames)" = "$before" ] || fail "non-.rbn file: frames were sent"
set +e
"$TOOL" flash "$ROOT/fw.rbn" --serial 1234567 > "$ROOT/serial.out"
rc=$?
set -e
[ "$rc" -eq 3 ] || fail "--serial mismatch: exit $rc, expected 3"
[ "$(frames)" = "$before" ] || fail "--serial mismatch: frames were sent"

set +e
"$TOOL" flash "$ROOT/fw.rbn" --serial 12345678 > "$ROOT/flash.out"
rc=$?
set -e
cat "$ROOT/flash.out"
[ "$rc" -eq 0 ] || fail "flash: exit $rc"
grep -q "Firmware Download Completed!!" "$ROOT/flash.out" || fail "flash: no completion line"
grep -q "Step(3) Status(" "$ROOT/flash.out" || fail "flash: no load progress"

# The update in the printer's order: file, erase, load, verify, restart.
codes=$(grep -o '"code": *"[^"]*"' "$TRAFFIC" | sed 's/.*"\(.*\)"$/\1/' | grep '^!DF' | uniq | tr '\n' ' ')
echo "printer saw: $codes"
[ "$codes" = "!DFW !DFS !DFE !DFS !DFD !DFS !DFV !DFS !DFR " ] || fail "unexpected update traffic: $codes"
size=$(grep -o '"code": *"!DFW", *"length": *[0-9]*' "$TRAFFIC" | grep -o '[0-9]*$')
[ "$size" -eq 4100 ] || fail "!DFW length $size, expected 4100"

# The printer came back with its new version.
sleep 2.5
"$TOOL" version > "$ROOT/version.out" || fail "version after update: exit $?"
grep -q "Version : 00000310" "$ROOT/version.out" || fail "version after update: $(cat "$ROOT/version.out")"

# A device node the user may not open (the pseudo-terminal is root's,
# crw--w----): the open's own code and text, then a line naming group lp.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  chmod 0755 "$ROOT"
  # The other user may not reach the build folder (a checkout inside a
  # private folder): a copy of the tool in the test's folder is reachable.
  install -m 0755 "$TOOL" "$ROOT/zelvo-download"
  set +e
  (cd "$ROOT" && setpriv --reuid=65534 --regid=65534 --clear-groups env ZELVO_CONFIG_DIR="$ROOT/none" \
    "$ROOT/zelvo-download" version) > "$ROOT/denied.out" 2>&1
  rc=$?
  set -e
  cat "$ROOT/denied.out"
  [ "$rc" -eq 1 ] || fail "permission: exit $rc, expected 1"
  grep -q "\[E\] OpenDeviceEx - 1002" "$ROOT/denied.out" || fail "permission: no open result"
  grep -q "No permission to open .*: add the user to group lp" "$ROOT/denied.out" || fail "permission: no lp line"
else
  echo "permission check skipped: needs root and setpriv to run the tool as another user"
fi

# A printer that refuses the load: exit 1, the result's text after the
# failure line, and a last line naming the phase and what to do.
vp_stop
vp_start_usb "$ROOT/vp2" "$ROOT/out2" "$ROOT/vp2.log" --phase-ms 1000 --fault '!DFD:error=48' --lifetime 60 \
  || fail "virtual printer did not start again"
set +e
"$TOOL" flash "$ROOT/fw.rbn" > "$ROOT/failed.out"
rc=$?
set -e
[ "$rc" -eq 1 ] || fail "refused load: exit $rc, expected 1"
grep -A1 -F "[E]DownloadFWDataLoad - Fail (48)" "$ROOT/failed.out" | grep -q "Laminator I/F Not Ready" \
  || fail "refused load: no text after the failure line"
tail -1 "$ROOT/failed.out" | grep -q "Loading failed: Laminator I/F Not Ready (48)\. The printer's firmware may be incomplete" \
  || fail "refused load: last line $(tail -1 "$ROOT/failed.out")"
echo "PASS"
