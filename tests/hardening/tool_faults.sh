#!/usr/bin/env bash
# zelvo-download flash against a virtual USB printer that misbehaves:
# tool_faults.sh VIRTUAL-PRINTER ZELVO-DOWNLOAD CASE. Failing steps end the
# run with exit 1 and their "Fail (code)" line, never with the completion
# line; faults the exchange absorbs still complete.
set -euo pipefail
VP="$1"
TOOL="$2"
CASE="$3"
ROOT="$(mktemp -d)"
# shellcheck source=../support/vprinter.sh
. "$(dirname "$0")/../support/vprinter.sh"
cleanup() {
  vp_stop
  rm -rf "$ROOT"
}
trap cleanup EXIT
fail() { echo "FAIL ($CASE): $*" >&2; cat "$ROOT/flash.out" >&2 2>/dev/null || true; exit 1; }

export ZELVO_CONFIG_DIR="$ROOT/config"
mkdir -p "$ZELVO_CONFIG_DIR"
printf '[MX4100]\nLOG=1\nLOG_COMM_RX=1\nLOG_COMM_TX=1\n' > "$ZELVO_CONFIG_DIR/MX4100.INI"
head -c 3000 /dev/urandom > "$ROOT/fw.rbn"

start_printer() {
  vp_start_usb "$ROOT/vp" "$ROOT/out" "$ROOT/vp.log" --phase-ms "${PHASE_MS:-1000}" --restart-ms 1000 \
      --lifetime 120 "$@" || fail "virtual printer did not start"
}

flash() {
  set +e
  timeout 100 "$TOOL" flash "$ROOT/fw.rbn" > "$ROOT/flash.out" 2>&1
  rc=$?
  set -e
}

expect_failure() {  # expect_failure LINE
  [ "$rc" -eq 1 ] || fail "exit $rc, expected 1"
  grep -qF "$1" "$ROOT/flash.out" || fail "no line '$1'"
  ! grep -q "Firmware Download Completed!!" "$ROOT/flash.out" || fail "completion reported"
}

expect_success() {
  [ "$rc" -eq 0 ] || fail "exit $rc, expected 0"
  grep -q "Firmware Download Completed!!" "$ROOT/flash.out" || fail "no completion line"
}

case "$CASE" in
  erase_nak)
    start_printer --fault '!DFE:nak'
    flash
    expect_failure "[E]DownloadFWErase - Fail (9)"
    ;;
  status_busy)
    start_printer --fault '!DFS:busy@2+'
    flash
    expect_failure "[E]DownloadFWStatus - Fail (251)"
    ;;
  load_error)
    start_printer --fault '!DFD:error=0x21'
    flash
    expect_failure "[E]DownloadFWDataLoad - Fail (33)"
    ;;
  split_answers)
    start_printer --fault '*:split=3,50'
    flash
    expect_success
    ;;
  fillers_and_late_answers)
    start_printer --fault '*:fill=2' --fault '!DFS:late@2'
    flash
    expect_success
    ;;
  lost_erase_answer)
    # A lost answer is replaced by the printer's status ("!CSS"), which is
    # fine here, so the step counts as done.
    start_printer --fault '!DFE:none'
    flash
    expect_success
    codes=$(grep -o '"code": *"[^"]*"' "$ROOT/out/traffic.json" | sed 's/.*"\(.*\)"$/\1/' | tr '\n' ' ')
    [[ "$codes" == *"!DFE !CSS "* ]] || fail "no status query after the lost answer: $codes"
    ;;
  printer_vanishes)
    # The printer goes away while it loads the firmware.
    PHASE_MS=3000 start_printer
    (flash; echo "$rc" > "$ROOT/rc") &
    TOOL_PID=$!
    for _ in $(seq 1 300); do
      grep -q '"!DFD"' "$ROOT/out/traffic.json" 2>/dev/null && break
      sleep 0.1
    done
    grep -q '"!DFD"' "$ROOT/out/traffic.json" || fail "load never started"
    kill "$VP_PID"; wait "$VP_PID" 2>/dev/null || true; VP_PID=""
    wait "$TOOL_PID" || true
    rc="$(cat "$ROOT/rc")"
    expect_failure "Fail (1004)"
    # The traffic up to the loss stays in the dump files.
    [ -s "$ZELVO_CONFIG_DIR/MX4100/DMP/MX4100TX.DMP" ] || fail "no transmit dump kept"
    [ -s "$ZELVO_CONFIG_DIR/MX4100/DMP/MX4100RX.DMP" ] || fail "no receive dump kept"
    ;;
  *) fail "unknown case" ;;
esac
echo "PASS ($CASE)"
