#!/usr/bin/env bash
# zelvo-download.exe under Wine against two virtual printers (the virtual
# printer's core serving named pipes, virtual-printer-pipe.exe, inside the
# same Wine): both are listed, the one chosen by serial number receives the
# whole update from a file in a Korean-named folder and comes back from
# its restart with the new firmware; while it is held by that download a
# second program is told the printer is in use. Korean lines read right
# on a console whose code page is 949 and in a redirected file.
set -euo pipefail
RUN="$1"       # cmake/wine-run.sh
VP="$2"        # virtual-printer-pipe.exe
TOOL="$3"      # zelvo-download.exe
ROOT="$(mktemp -d)"
PIPE="zelvo-e2e-$$"
pids=()
cleanup() {
  local rc=$?
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$ROOT"
  exit "$rc"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for f in "$ROOT"/*.log "$ROOT"/*.out; do [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
  exit 1
}

# Wine names files in the Unix locale's character set; LOCPATH (from
# ctest) holds the UTF-8 locales.
export LC_ALL=en_US.UTF-8
export ZELVO_CONFIG_DIR="Z:$ROOT/config"
export ZELVO_PIPE_PRINTERS="066f:5100:12345678=$PIPE-a;066f:5100:87654321=$PIPE-b"
FOLDER="$ROOT/펌웨어"
mkdir -p "$FOLDER" "$ROOT/a" "$ROOT/b"
FW="$FOLDER/새 펌웨어.rbn"
head -c 4099 /dev/urandom > "$FW"

for side in a:12345678 b:87654321; do
  name="${side%%:*}"; serial="${side##*:}"
  "$RUN" "$VP" --pipe "$PIPE-$name" --serial "$serial" --phase-ms 1500 --restart-ms 2000 --out "Z:$ROOT/$name" \
      --verbose > "$ROOT/vp-$name.log" 2>&1 < /dev/null &
  pids+=($!)
done
for _ in $(seq 1 50); do
  "$RUN" "$TOOL" list > "$ROOT/list.out" 2>&1 && grep -q "S/N: 87654321" "$ROOT/list.out" && break
  sleep 0.2
done
grep -q "S/N: 12345678" "$ROOT/list.out" || fail "list: the first printer was not listed"
grep -q "S/N: 87654321" "$ROOT/list.out" || fail "list: the second printer was not listed"
grep -q "The number of connected devices = 2" "$ROOT/list.out" || fail "list: not two printers"

set +e
"$RUN" "$TOOL" flash "Z:$FW" --serial 1234567 > "$ROOT/serial.out" 2>&1
rc=$?
set -e
[ "$rc" -eq 3 ] || fail "--serial mismatch: exit $rc, expected 3"
# A missing file is named as it was given, Korean letters and all.
set +e
"$RUN" "$TOOL" flash "Z:$FOLDER/없는 파일.rbn" > "$ROOT/missing.out" 2>&1
rc=$?
set -e
[ "$rc" -eq 2 ] || fail "a missing file: exit $rc, expected 2"
grep -qF "펌웨어/없는 파일.rbn: " "$ROOT/missing.out" || fail "a missing file: not named as given"

# The second printer, from the Korean-named folder.
"$RUN" "$TOOL" flash "Z:$FW" --serial 87654321 > "$ROOT/flash.out" 2>&1 &
flash_pid=$!
pids+=("$flash_pid")
# While the download holds it, another program is told it is in use.
for _ in $(seq 1 100); do
  grep -q '"!DFE"' "$ROOT/b/traffic.json" 2>/dev/null && break
  sleep 0.1
done
set +e
"$RUN" "$TOOL" version --serial 87654321 > "$ROOT/busy.out" 2>&1
rc_busy=$?
wait "$flash_pid"
rc_flash=$?
set -e
[ "$rc_busy" -eq 1 ] || fail "a held printer: exit $rc_busy, expected 1"
grep -q "The printer is in use by another program (close the printer's other software and try again)" \
    "$ROOT/busy.out" || fail "a held printer: no in-use words"
cat "$ROOT/flash.out"
[ "$rc_flash" -eq 0 ] || fail "flash: exit $rc_flash"
grep -q "Firmware Download Completed!!" "$ROOT/flash.out" || fail "flash: no completion line"
grep -q "Step(4) Status(100)" "$ROOT/flash.out" || fail "flash: verify did not reach 100"
for code in '!DFW' '!DFE' '!DFD' '!DFV' '!DFR'; do
  grep -q "\"$code\"" "$ROOT/b/traffic.json" || fail "the chosen printer never received $code"
done
grep -q '"length": 4100' "$ROOT/b/traffic.json" || fail "the firmware frame is not the file and its checksum"
if grep -q '"!DFW"' "$ROOT/a/traffic.json" 2>/dev/null; then fail "the other printer received the firmware"; fi

# Back from the restart with the new firmware.
for _ in $(seq 1 30); do
  "$RUN" "$TOOL" version --serial 87654321 > "$ROOT/version.out" 2>&1 && break
  sleep 0.5
done
grep -q "Version : 00000310" "$ROOT/version.out" || fail "version after the update: $(cat "$ROOT/version.out")"

# Korean, no printer: the fixed lines and the hint, in UTF-8 when
# redirected, and right on a console whose code page is 949 (the program
# writes UTF-16 there; Wine shows the console on script's terminal).
export LC_ALL=ko_KR.UTF-8 ZELVO_PIPE_PRINTERS=
set +e
"$RUN" "$TOOL" flash "Z:$FW" > "$ROOT/korean.out" 2>&1
rc=$?
set -e
[ "$rc" -eq 3 ] || fail "no printer: exit $rc, expected 3"
for line in "[iError] 1002 - 0: [장치] 찾기 실패" "장치를 확인하십시오 !!" \
            "USB 케이블과 프린터 전원, 그리고 장치 관리자에서 프린터 드라이버를 확인하십시오."; do
  grep -qF "$line" "$ROOT/korean.out" || fail "redirected: no \"$line\""
done
# A batch file sets the code page as a technician would (chcp 949) and
# runs the tool in that console; cmd starts in this folder (Z:).
cp "$FW" "$ROOT/fw.rbn"
printf '@chcp 949 >nul\r\n@Z:%s flash Z:%s\r\n' "${TOOL//\//\\}" "${ROOT//\//\\}\\fw.rbn" > "$ROOT/run.cmd"
(cd "$ROOT" && script -qec "'$RUN' cmd /c run.cmd" /dev/null < /dev/null > "$ROOT/console.raw" 2>&1) || true
# The terminal's cursor sequences go; the text stays.
sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' "$ROOT/console.raw" | tr -d '\r' > "$ROOT/console.out"
for line in "[iError] 1002 - 0: [장치] 찾기 실패" "장치를 확인하십시오 !!" \
            "USB 케이블과 프린터 전원, 그리고 장치 관리자에서 프린터 드라이버를 확인하십시오."; do
  grep -qF "$line" "$ROOT/console.out" || fail "console (code page 949): no \"$line\""
done
echo "PASS"
