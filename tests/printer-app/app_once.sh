#!/usr/bin/env bash
# app_once.sh APP VIRTUAL-PRINTER RASTERWRITE REPO
# Every card exactly once through the printer application: five-card PWG
# raster jobs meet a jam (first, second and last card), a ribbon end at
# card 3, a busy printer, a printer switched off for 30 s at the start and
# after card 3 for 10 s (also a slow one holding two cards then), a
# printer that hung up the idle connection, and a cancel. Each scenario has its own printer; they run side by side. The
# virtual printers count what came out.
set -euo pipefail
APP="$1" VP="$2" RW="$3" REPO="$4"
HERE="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=app_env.sh
. "$HERE/app_env.sh"
# shellcheck source=../support/vprinter.sh
. "$HERE/../support/vprinter.sh"
command -v convert >/dev/null || { echo "SKIP: convert (imagemagick) is not installed"; exit 77; }

make_designs

scenarios=(jam1 jam2 jam5 ribbon busy offstart offmid pileup idle cancel doubt)
start_printer jam1 --print-time 0.3 --jam-at 1 --state "$T/jam1.state"
start_printer jam2 --print-time 0.3 --jam-at 2 --state "$T/jam2.state"
start_printer jam5 --print-time 0.3 --jam-at 5 --state "$T/jam5.state"
start_printer ribbon --print-time 0.3 --ribbon-end-at 3 --state "$T/ribbon.state"
start_printer busy --print-time 0.3 --busy-for 10 --state "$T/busy.state"
start_printer offstart --print-time 0.3 --state "$T/offstart.state"
start_printer offmid --print-time 0.3 --off-after 3:10 --state "$T/offmid.state"
start_printer pileup --print-time 4 --off-after 3:10 --state "$T/pileup.state"
start_printer idle --print-time 0.3 --idle-close 3 --state "$T/idle.state"
start_printer cancel --print-time 3 --state "$T/cancel.state"
start_printer card  # start_app's own queue, unused here
start_printer doubt --print-time 0.3 --jam-at 2 --state "$T/doubt.state"
doubt_pid=${vp_pids[-1]}
start_app
for s in "${scenarios[@]}"; do add_printer "$s"; done

# until_reason QUEUE WORD: waits (up to 60 s) until the printer shows WORD.
until_reason() {
  for _ in $(seq 300); do
    [[ "$(printer_reasons "$1")" == *"$2"* ]] && return 0
    sleep 0.2
  done
  fail "$1: no $2 shown: $(printer_reasons "$1")"
}
# wait_job QUEUE JOB-ID: the job's final state (empty after 5 minutes: the
# scenarios wait through the link's pauses side by side).
wait_job() {
  local state=""
  for _ in $(seq 600); do
    state="$(job_state "$1" "$2")"
    case "$state" in completed|aborted|canceled) break ;; esac
    sleep 0.5
  done
  echo "$state"
}
# done_once QUEUE ID CARDS: the job completes and every design came out once.
done_once() {
  local state
  state="$(wait_job "$1" "$2")"
  [ "$state" = completed ] || fail "$1: the job ended '$state'"
  vp_each_once "$T/$1" "$3" || fail "$1: not every design once"
  echo "  $1: completed, $3 designs once each"
}
not_done() {  # not_done QUEUE ID: the job has not ended
  case "$(job_state "$1" "$2")" in completed|aborted|canceled) fail "$1: the job ended during the fault" ;; esac
}

jam() {  # jam QUEUE [REASON]: stops with the reason until it is cleared, then goes on
  local id=1
  submit_card "$1" "$D/five.pwg" $id
  until_reason "$1" "${2:-media-jam}"
  sleep 3
  not_done "$1" "$id"
  vp_control "$T/$1" clear
  done_once "$1" "$id" 5
}

off_at_start() {
  local id=1
  vp_control "$T/offstart" "off 30"
  submit_card offstart "$D/five.pwg" $id
  until_reason offstart offline
  not_done offstart "$id"
  done_once offstart "$id" 5
}

by_itself() {  # by_itself QUEUE: nothing to do but wait
  local id=1
  submit_card "$1" "$D/five.pwg" $id
  done_once "$1" "$id" 5
}

pileup() {  # a slow printer holds cards 4 and 5 when it is switched off: both sent again
  submit_card pileup "$D/five.pwg" 1
  done_once pileup 1 5
  [ "$(vp_lost "$T/pileup")" -ge 2 ] || fail "pileup: the printer held $(vp_lost "$T/pileup") card(s) at the switch-off"
}

idle() {  # the printer hangs up between jobs: the next job connects again
  submit_card idle "$D/six.pwg" 1
  [ "$(wait_job idle 1)" = completed ] || fail "idle: the first job did not complete"
  sleep 6
  submit_card idle "$D/five.pwg" 2
  done_once idle 2 6
}

cancel() {  # canceled while card 2 prints: nothing more comes out
  local id=1 n
  submit_card cancel "$D/five.pwg" $id
  for _ in $(seq 300); do [ "$(vp_printed "$T/cancel")" -ge 1 ] 2>/dev/null && break; sleep 0.2; done
  ipptool -t -d JOB="$id" "ipp://localhost:$PORT/ipp/print/cancel" "$HERE/cancel-job.test" >/dev/null ||
    fail "cancel: Cancel-Job refused"
  [ "$(wait_job cancel "$id")" = canceled ] || fail "cancel: the job did not end canceled"
  n="$(vp_printed "$T/cancel")"
  sleep 8
  # The card at the printer's head may finish; none after it.
  [ "$(vp_printed "$T/cancel")" -le $((n + 1)) ] ||
    fail "cancel: cards came out after the cancel ($(vp_printed "$T/cancel"))"
  echo "  cancel: $(vp_printed "$T/cancel") card(s) out"
}

# While the job waits on a jam, the printer prints 7 cards for someone else
# (switched off, the counter moved on, back on). The job's cards were
# dropped at the jam with the printer idle, so none of them can have come
# out since: the job goes on from card 2 by itself.
doubt() {
  local id=1 port
  port="$(cat "$T/doubt/port")"
  submit_card doubt "$D/five.pwg" $id
  until_reason doubt media-jam
  kill "$doubt_pid"
  wait "$doubt_pid" 2>/dev/null || true
  printf '{"printed": %d}\n' $(($(grep -o '[0-9]*' "$T/doubt.state") + 7)) >"$T/doubt.state"
  "$VP" socket --out "$T/doubt" --port "$port" --lifetime 900 --print-time 0.3 --state "$T/doubt.state" \
    >>"$T/doubt.log" 2>&1 &
  vp_pids+=($!)
  done_once doubt "$id" 5
}

pids=()
if [ -n "${ONLY:-}" ]; then  # ONLY="off_at_start by_itself offmid": some scenarios, for a closer look
  $ONLY & pids+=($!)
  wait "${pids[@]}" || fail "a scenario failed"
  echo PASS
  exit 0
fi
jam jam1 & pids+=($!)
jam jam2 & pids+=($!)
jam jam5 & pids+=($!)
jam ribbon marker-supply-empty & pids+=($!)
by_itself busy & pids+=($!)
off_at_start & pids+=($!)
by_itself offmid & pids+=($!)
pileup & pids+=($!)
idle & pids+=($!)
cancel & pids+=($!)
doubt & pids+=($!)
for p in "${pids[@]}"; do wait "$p" || fail "a scenario failed"; done
cleanup
rm -rf "$T"
echo PASS
