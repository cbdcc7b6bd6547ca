#!/usr/bin/env bash
# zelvo-download.exe flash under Wine against the virtual printer's core
# serving a named pipe (virtual-printer-pipe.exe, inside the same Wine):
# the whole update must reach the printer and exit 0, and the printer
# must come back from its restart with the new firmware.
set -euo pipefail
RUN="$1"       # cmake/wine-run.sh
VP="$2"        # virtual-printer-pipe.exe
TOOL="$3"      # zelvo-download.exe
ROOT="$(mktemp -d)"
PIPE="zelvo-e2e-$$"
vp_pid=""
cleanup() {
  local rc=$?
  if [ -n "$vp_pid" ]; then
    kill "$vp_pid" 2>/dev/null || true
    wait "$vp_pid" 2>/dev/null || true
  fi
  rm -rf "$ROOT"
  exit "$rc"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; [ -f "$ROOT/vp.log" ] && cat "$ROOT/vp.log" >&2; exit 1; }

export ZELVO_CONFIG_DIR="Z:$ROOT/config"
export ZELVO_PIPE_PRINTERS="066f:5100:12345678=$PIPE"
head -c 4099 /dev/urandom > "$ROOT/fw.rbn"

"$RUN" "$VP" --pipe "$PIPE" --serial 12345678 --phase-ms 1500 --restart-ms 2000 --out "Z:$ROOT" --verbose \
    > "$ROOT/vp.log" 2>&1 < /dev/null &
vp_pid=$!
for _ in $(seq 1 50); do
  "$RUN" "$TOOL" list > "$ROOT/list.out" 2>&1 && break
  sleep 0.2
done
grep -q "S/N: 12345678" "$ROOT/list.out" || fail "list: the pipe printer was not found"

set +e
"$RUN" "$TOOL" flash "Z:$ROOT/fw.rbn" --serial 1234567 > "$ROOT/serial.out" 2>&1
rc=$?
"$RUN" "$TOOL" flash "Z:$ROOT/fw.rbn" --serial 12345678 > "$ROOT/flash.out" 2>&1
rc_flash=$?
set -e
[ "$rc" -eq 3 ] || fail "--serial mismatch: exit $rc, expected 3"
cat "$ROOT/flash.out"
[ "$rc_flash" -eq 0 ] || fail "flash: exit $rc_flash"
grep -q "Firmware Download Completed!!" "$ROOT/flash.out" || fail "flash: no completion line"
grep -q "Step(4) Status(100)" "$ROOT/flash.out" || fail "flash: verify did not reach 100"
for code in '!DFW' '!DFE' '!DFD' '!DFV' '!DFR'; do
  grep -q "\"$code\"" "$ROOT/traffic.json" || fail "the printer never received $code"
done
grep -q '"length": 4100' "$ROOT/traffic.json" || fail "the firmware frame is not the file and its checksum"

# Back from the restart with the new firmware.
for _ in $(seq 1 30); do
  "$RUN" "$TOOL" version > "$ROOT/version.out" 2>&1 && break
  sleep 0.5
done
grep -q "Version : 00000310" "$ROOT/version.out" || fail "version after the update: $(cat "$ROOT/version.out")"
echo "PASS"
