#!/usr/bin/env bash
# app_restart.sh APP VIRTUAL-PRINTER RASTERWRITE REPO
# The server killed (-9) while cards are at the head of two slow printers,
# with a third printer paused by the user and a job queued on it; then
# started again. A picture job is printed by itself, its card once; a PWG
# raster job (never spooled) ends aborted, its message naming every card
# that may have come out; the paused printer stays paused
# until resumed, then prints; restored jobs list their identity once. A
# second server on the same state folder is refused while one runs.
set -euo pipefail
APP="$1" VP="$2" RW="$3" REPO="$4"
HERE="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=app_env.sh
. "$HERE/app_env.sh"
# shellcheck source=../support/vprinter.sh
. "$HERE/../support/vprinter.sh"

# Slow enough that the kill finds each card at the head.
start_printer card --print-time 6
start_printer raster --print-time 3
start_printer paused
start_app
add_printer raster
add_printer paused
uri() { echo "ipp://localhost:$PORT/ipp/print/$1"; }
job_attrs() {  # job_attrs QUEUE JOB: the job's attributes as ipptool lists them
  ipptool -tv -d JOB="$2" "$(uri "$1")" "$HERE/job-attrs.test" 2>/dev/null
}
value() { grep -m1 " $1 (" | sed 's/^[^=]*= //'; }
printer_state() {
  ipptool -tv "$(uri "$1")" get-printer-attributes.test 2>/dev/null | value printer-state
}
codes() { grep -o '"code": "[^"]*"' "$T/$1/traffic.json" 2>/dev/null | cut -d'"' -f4 | tr '\n' ' '; }
"$RW" --pwg --colorspace 19 --page-size-name om_card_54.45x85.78mm "$T/card.pwg" "$REPO/samples/two-sided-front.png" \
  "$REPO/samples/two-sided-back.png" "$REPO/samples/one-sided.png" || fail "rasterwrite failed"

# Paused by the user (Pause-Printer), with a job waiting.
ipptool -t -d OP=Pause-Printer "$(uri paused)" "$HERE/printer-op.test" >/dev/null || fail "Pause-Printer refused"
ipptool -t -f "$REPO/samples/one-sided.png" -d SIDES=one-sided "$(uri paused)" "$HERE/print-card.test" >/dev/null ||
  fail "the paused printer's job was refused"
ipptool -t -f "$REPO/samples/one-sided-portrait.png" -d SIDES=one-sided "$(uri card)" "$HERE/print-card.test" \
  >/dev/null || fail "the PNG job was refused"
# PAPPL reads a raster job while the request is open: the client waits.
ipptool -t -f "$T/card.pwg" "$(uri raster)" "$HERE/raster-job.test" >/dev/null 2>&1 &
for _ in $(seq 150); do
  [[ "$(codes card)" == *'$PTS'* && "$(codes raster)" == *'$PTS'* ]] && break
  sleep 0.2
done
[[ "$(codes card)" == *'$PTS'* && "$(codes raster)" == *'$PTS'* ]] ||
  fail "the cards did not reach the printers: card: $(codes card); raster: $(codes raster)"
uuid="$(job_attrs card 1 | value job-uuid)"
[ -n "$uuid" ] || fail "the PNG job has no uuid"

# A second server on the same state folder, while the first runs.
set +e
HOME="$T" TMPDIR="$T" timeout 20 "$APP" server -o server-port="$("$VP" free-port)" -o server-options=no-tls \
  -o log-file="$T/second.log" >"$T/second.out" 2>&1
rc=$?
set -e
[ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] || fail "the second server was not refused (exit $rc)"
grep -q 'another server (pid [0-9]*) is using the state folder' "$T/second.out" ||
  fail "the second server did not say why: $(cat "$T/second.out")"
kill -0 "$app_pid" || fail "the first server died"
echo "  second server refused (exit $rc): $(head -1 "$T/second.out")"

kill -9 "$app_pid"
wait "$app_pid" 2>/dev/null || true
HOME="$T" TMPDIR="$T" "$APP" server -o server-port="$PORT" -o listen-hostname=localhost -o server-options=no-tls \
  -o log-level=debug -o log-file="$T/app2.log" >>"$T/server.out" 2>&1 &
app_pid=$!
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break; sleep 0.1; done

# The picture job goes on by itself, under its own uuid.
attrs="$(job_attrs card 1)"
[ "$(value job-uuid <<<"$attrs")" = "$uuid" ] || fail "the job's uuid changed: $(value job-uuid <<<"$attrs") != $uuid"
[ "$(wait_job card 1)" = completed ] || fail "the restored PNG job did not complete"
echo "  PNG job completed after the restart; cards: $(vp_printed "$T/card")"
# Started once: two starts of one job run two print threads on one link.
[ "$(grep -c '\[Printer card\] Starting job 1\.' "$T/app2.log")" = 1 ] || fail "the restored job was started twice"

# The raster job ended, not "processing" for ever.
attrs="$(job_attrs raster 1)"
[ "$(value job-state <<<"$attrs")" = aborted ] || fail "the raster job is $(value job-state <<<"$attrs")"
[ "$(value job-state-reasons <<<"$attrs")" = aborted-by-system ] ||
  fail "the raster job's reasons: $(value job-state-reasons <<<"$attrs")"
[[ "$(value date-time-at-completed <<<"$attrs")" == 20* ]] || fail "the raster job has no completion time"
# Its message names the cards out, and those that may be: every card the
# printer finishes is among them, so a resend of the rest prints none twice.
message="$(value job-state-message <<<"$attrs")"
n=-1
for _ in $(seq 40); do
  [ "$(vp_printed "$T/raster")" = "$n" ] && break
  n="$(vp_printed "$T/raster")"
  sleep 1
done
out=0 named=0
[[ "$message" =~ ^Cards\ 1\ to\ ([0-9]+)\ of\ this\ job\ came\ out ]] && out="${BASH_REMATCH[1]}"
[[ "$message" =~ ^Card\ 1\ of\ this\ job\ came\ out ]] && out=1
named="$out"
[[ "$message" =~ card\ ([0-9]+)\ may\ have ]] && named="${BASH_REMATCH[1]}"
[[ "$message" =~ cards\ [0-9]+\ to\ ([0-9]+)\ may\ have ]] && named="${BASH_REMATCH[1]}"
[ "$named" -ge 1 ] && [ "$out" -le "$n" ] && [ "$named" -ge "$n" ] ||
  fail "the raster job's message does not name the $n card(s) out: '$message'"
echo "  raster job aborted-by-system, $n card(s) out: $message"

# Still paused, its job waiting; a restored job lists its identity once.
[ "$(printer_state paused)" = stopped ] || fail "the paused printer came back $(printer_state paused)"
jobs="$(ipptool -tv "$(uri paused)" "$HERE/get-jobs.test" 2>/dev/null)"
for a in job-id job-name job-originating-user-name; do
  [ "$(grep -c " $a (" <<<"$jobs")" = 1 ] || fail "Get-Jobs lists $a $(grep -c " $a (" <<<"$jobs") times"
done
grep -q 'job-state (enum) = pending' <<<"$jobs" || fail "the paused printer's job: $(value job-state <<<"$jobs")"
attrs="$(job_attrs paused 1)"
! grep -q Duplicate <<<"$attrs" || fail "the restored job repeats attributes: $(grep Duplicate <<<"$attrs" | tr '\n' ' ')"
sleep 2
n="$(vp_printed "$T/paused")"
[ "${n:-0}" = 0 ] || fail "the paused printer printed"
ipptool -t -d OP=Resume-Printer "$(uri paused)" "$HERE/printer-op.test" >/dev/null || fail "Resume-Printer refused"
[ "$(wait_job paused 1)" = completed ] || fail "the paused printer's job did not complete after resume"
vp_each_once "$T/paused" 1 || fail "the paused printer's card"
echo "  paused printer kept paused; its job printed after resume"

# Each card once: the one at the head when the server died is not sent again.
vp_each_once "$T/card" 1 || fail "the PNG job's card did not come out exactly once"
echo "  PNG job's card came out once"

cleanup
rm -rf "$T"
echo PASS
