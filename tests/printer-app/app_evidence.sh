#!/usr/bin/env bash
# app_evidence.sh APP VIRTUAL-PRINTER RASTERWRITE REPO
# What came out rests on evidence, through the printer application: a jam
# at card 2 cleared within 3 s, a printer whose "!GPC" gives no data, a
# device that answers junk and a printer switched off after card 3 for
# 20 s. Each scenario has its own printer; they run side by side.
set -euo pipefail
APP="$1" VP="$2" RW="$3" REPO="$4"
HERE="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=app_env.sh
. "$HERE/app_env.sh"
# shellcheck source=../support/vprinter.sh
. "$HERE/../support/vprinter.sh"
command -v convert >/dev/null || { echo "SKIP: convert (imagemagick) is not installed"; exit 77; }

make_designs

scenarios=(offmid20 quickjam nocount junk)
start_printer offmid20 --print-time 0.3 --off-after 3:20 --state "$T/offmid20.state"
start_printer quickjam --print-time 1 --jam-at 2 --jam-clears 3 --state "$T/quickjam.state"
start_printer nocount --print-time 0.3 --counter nodata --state "$T/nocount.state"
start_printer junk --fault '*:junk'
start_printer card  # start_app's own queue, unused here
start_app
for s in "${scenarios[@]}"; do add_printer "$s"; done

wait_job() {  # wait_job QUEUE JOB-ID: the final state (empty after 5 minutes)
  local state=""
  for _ in $(seq 600); do
    state="$(job_state "$1" "$2")"
    case "$state" in completed|aborted|canceled) break ;; esac
    sleep 0.5
  done
  echo "$state"
}

# Switched off after card 3 for 20 s: the job goes on by itself, the
# printer is never paused, each design once.
offmid20() {
  submit_card offmid20 "$D/five.pwg" 1
  [ "$(wait_job offmid20 1)" = completed ] || fail "offmid20: the job did not complete by itself"
  vp_each_once "$T/offmid20" 5 || fail "offmid20: not every design once"
  echo "  offmid20: completed, 5 designs once each"
}

# A jam at card 2 cleared within 3 s: the printer goes on with cards 3 to
# 5. Either the job saw the jam (each design once) or the printer is
# paused with the cards in doubt named; never a design twice.
quickjam() {
  local id=1 state
  submit_card quickjam "$D/five.pwg" $id
  for _ in $(seq 600); do
    state="$(job_state quickjam "$id")"
    [ "$state" = completed ] && break
    grep -qs "of this job .*come out" "$T"/app.log* && break
    sleep 0.5
  done
  if [ "$state" = completed ]; then
    vp_each_once "$T/quickjam" 5 || fail "quickjam: completed with a design missing"
    echo "  quickjam: completed, 5 designs once each"
  else
    grep -Eqs "(Card|cards) [0-9, toandr]+ of this job \(pages? [0-9 to]+\) (did not|may not have) come out" \
      "$T"/app.log* || fail "quickjam: the job neither completed nor named the cards in doubt"
    [[ "$(printer_reasons quickjam)" == *other* ]] || fail "quickjam: not paused with other: $(printer_reasons quickjam)"
    awk '$2 > 1 { bad = 1 } END { exit bad }' "$T/quickjam/designs.txt" || fail "quickjam: a design came out twice"
    echo "  quickjam: paused, $(grep -Eho "[^ ]* [0-9, toandr]+ of this job[^;]*" "$T"/app.log* | head -1)"
    ipptool -t -d JOB="$id" "ipp://localhost:$PORT/ipp/print/quickjam" "$HERE/cancel-job.test" >/dev/null || true
  fi
}

# A printer whose "!GPC" gives no data: a one-card and a five-card job
# complete, the printer is never paused.
nocount() {
  submit_card nocount "$D/six.pwg" 1
  [ "$(wait_job nocount 1)" = completed ] || fail "nocount: the one-card job did not complete"
  submit_card nocount "$D/five.pwg" 2
  [ "$(wait_job nocount 2)" = completed ] || fail "nocount: the five-card job did not complete"
  [ "$(vp_printed "$T/nocount")" = 6 ] || fail "nocount: $(vp_printed "$T/nocount") cards out"
  grep -qs "lost cards cannot be found on this printer" "$T"/app.log* || fail "nocount: not said"
  echo "  nocount: both jobs completed"
}

# A device that answers junk: the printer is paused with the words within
# a minute.
junk() {
  local t0
  t0=$(date +%s)
  submit_card junk "$D/six.pwg" 1
  for _ in $(seq 300); do
    grep -qs "The printer.*s answers cannot be read" "$T"/app.log* && break
    sleep 0.2
  done
  # The log writes ' as \'.
  grep -qs "The printer.*s answers cannot be read: is the printer.*s address a card printer of this family?" \
    "$T"/app.log* || fail "junk: no words after 60 s"
  [ $(($(date +%s) - t0)) -le 60 ] || fail "junk: the words came only after $(($(date +%s) - t0)) s"
  echo "  junk: stopped with words after $(($(date +%s) - t0)) s"
  ipptool -t -d JOB=1 "ipp://localhost:$PORT/ipp/print/junk" "$HERE/cancel-job.test" >/dev/null || true
}

pids=()
for s in "${scenarios[@]}"; do
  $s & pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || fail "a scenario failed"; done
cleanup
rm -rf "$T"
echo PASS
