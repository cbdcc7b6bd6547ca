#!/usr/bin/env bash
# filter_e2e.sh CASE VIRTUAL-PRINTER RASTERWRITE RASTERTOQEL REPO
# Runs rastertoqel under the virtual printer and checks what it sent.
set -euo pipefail
CASE="$1" VP="$2" RW="$3" FILTER="$4" REPO="$5"
export PPD="$REPO/ppd/zelvo-card.ppd"
S="$REPO/samples"
OUT="$(mktemp -d "${TMPDIR:-/tmp}/e2e-filter-$CASE.XXXXXX")"

fail() {
  echo "FAIL ($CASE): $*" >&2
  echo "kept: $OUT (traffic.json, filter-stderr.log)" >&2
  exit 1
}
codes() { grep -o '"code": "[^"]*"' "$OUT/traffic.json" | cut -d'"' -f4 | tr '\n' ' ' | sed 's/ $//'; }
times_of() { grep "\"code\": \"$1\"" "$OUT/traffic.json" | grep -o '"t_ms": [0-9]*' | cut -d' ' -f2; }

run() {  # run EXPECTED-EXIT VIRTUAL-PRINTER-OPTIONS...
  local want="$1" rc=0
  shift
  "$VP" run --out "$OUT" --input "$OUT/job.ras" --timeout 90 "$@" -- "$FILTER" 7 tester "$CASE" 1 "" || rc=$?
  [ "$rc" -eq "$want" ] || fail "filter exit status $rc, expected $want"
}

case "$CASE" in
  two_sided_job)
    "$RW" --duplex "$OUT/job.ras" "$S/two-sided-front.png" "$S/two-sided-back.png"
    run 0 --busy-polls 2 --job 9
    got="$(codes)"
    [ "$got" = '$PJS !GVT !CRS $PTS $PJS $PJS $PJS' ] || fail "traffic: $got"
    # One frame for the whole card, both sides in it, and pictures of each.
    grep -q '"ok": true' "$OUT/card-001/card.json" || fail "card-001 is malformed"
    grep -q '"twoSided": true' "$OUT/card-001/card.json" || fail "card-001 is not two-sided"
    for f in front.png back.png front-colour.png back-colour.png; do
      [ -s "$OUT/card-001/$f" ] || fail "missing card-001/$f"
    done
    # After the card: 3 s, then a poll every 2 s until the job leaves state 1.
    pts=$(times_of '$PTS')
    mapfile -t polls < <(times_of '$PJS' | tail -n 3)
    [ $((polls[0] - pts)) -ge 4500 ] || fail "first end-of-job poll $((polls[0] - pts)) ms after the card"
    for i in 1 2; do
      gap=$((polls[i] - polls[i - 1]))
      [ "$gap" -ge 1800 ] && [ "$gap" -le 3500 ] || fail "polls $gap ms apart"
    done
    [ -s "$OUT/filter-stderr.log" ] || fail "no filter log kept"
    ;;
  recovery)
    # No answer to the first job-status query: the printer is waited for
    # (never sent a cancel), then the card prints.
    "$RW" "$OUT/job.ras" "$S/one-sided.png"
    run 0 --fault '$PJS:none@1'
    got="$(codes)"
    [[ "$got" == '$PJS $PJS !GVT !CRS $PTS $PJS'* && "$got" != *'$CPJ'* ]] || fail "traffic: $got"
    grep -q 'Waiting for the printer to be switched on' "$OUT/filter-stderr.log" || fail "no waiting said"
    ;;
  old_firmware)
    "$RW" "$OUT/job.ras" "$S/one-sided.png"
    run 1 --version 0299
    got="$(codes)"
    [ "$got" = '$PJS !GVT' ] || fail "traffic: $got"
    grep -q 'GetPrinterVersion :: Fail !!, nRet = \[299\]' "$OUT/filter-stderr.log" || fail "no version error reported"
    ;;
  *) fail "unknown case" ;;
esac
rm -rf "$OUT"
echo "PASS ($CASE)"
