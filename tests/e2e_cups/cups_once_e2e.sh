#!/usr/bin/env bash
# cups_once_e2e.sh VIRTUAL-PRINTER RASTERTOQEL IMAGETOQEL REPO
# Every card exactly once through a real cupsd: five-card jobs meet jams,
# a ribbon end, a printer switched off (also a slow one holding three
# cards) or busy, a killed filter, a class whose first printer jams, a
# cancel and a hold. The virtual printers count what
# came out; each design must come out once (a canceled job's: no more).
set -euo pipefail
VP="$1" REPO="$4"
FILTERS=("$2" "$3")
# shellcheck source=private_cupsd.sh
. "$(dirname "$0")/private_cupsd.sh"
# shellcheck source=../support/vprinter.sh
. "$(dirname "$0")/../support/vprinter.sh"
command -v convert >/dev/null || { echo "SKIP: convert (imagemagick) is not installed"; exit 77; }
RW="$(dirname "$VP")/../rasterwrite/rasterwrite"
[ -x "$RW" ] || { echo "SKIP: rasterwrite is not built"; exit 77; }
start_cupsd --print-time 0.3

# Five designs in one raster job, five cards.
make_designs
# Five other designs, for a second queue on the same printer.
for i in 1 2 3 4 5; do convert "$D/$i.png" -rotate 180 -modulate 100,60 "$D/$((i + 5)).png"; done
"$RW" "$D/other.ras" "$D"/{6,7,8,9,10}.png >/dev/null || fail "rasterwrite"

wait_stopped() {  # wait_stopped QUEUE
  for _ in $(seq 600); do
    lpstat -h "$S" -p "$1" 2>/dev/null | grep -q disabled && return 0
    sleep 0.2
  done
  fail "queue $1 did not stop: $(lpstat -h "$S" -l -p "$1")"
}
alerts() { lpstat -h "$S" -l -p "$1" | sed -n 's/^[[:space:]]*Alerts: //p'; }

stops() {  # stops NAME OPTION N REASON: the fault at card N stops the queue; cleared and resumed
  local q="$1" reason="$4" id
  add_queue "$q" --print-time 0.3 "$2" "$3" --state "$T/$q.state"
  id="$(printjob "$q")"
  wait_stopped "$q"
  lpstat -h "$S" -W completed -o "$q" | grep -q "^$id " && fail "$q: the stopped job ended completed"
  reasons "$q" | grep -q "$reason" || fail "$q: no $reason shown: $(reasons "$q")"
  echo "  $q while stopped: $(reasons "$q")"
  vp_control "$T/$q" clear
  cupsenable -h "$S" "$q"
  wait_done "$id" "$q"
  vp_each_once "$T/$q" 5 || fail "$q: not every design once"
}

off_at_start() {  # switched off for 20 s when the job starts: waited for
  local q=offstart id
  add_queue "$q" --print-time 0.3 --off-at-start 20 --state "$T/$q.state"
  id="$(printjob "$q")"
  sleep 8
  lpstat -h "$S" -W completed -o "$q" | grep -q "^$id " && fail "$q: completed while the printer was off"
  echo "  $q while off: $(reasons "$q")"
  wait_done "$id" "$q"
  vp_each_once "$T/$q" 5 || fail "$q: not every design once"
}

off_mid() {  # off_mid QUEUE PRINT-TIME CARD [HELD]: switched off for 10 s once CARD is out;
  # the cards the printer held (at least HELD: a slow printer holds several) are lost
  local q="$1" id
  add_queue "$q" --print-time "$2" --off-after "$3:10" --state "$T/$q.state"
  id="$(printjob "$q")"
  for _ in $(seq 900); do
    lpstat -h "$S" -W completed -o "$q" | grep -q "^$id " && break
    # However the print system holds the job, resuming the queue and
    # releasing the job is all it takes.
    if lpstat -h "$S" -p "$q" | grep -q disabled; then
      sleep 11
      cupsenable -h "$S" "$q"
    fi
    lp -h "$S" -i "$id" -H resume >/dev/null 2>&1 || true
    sleep 1
  done
  wait_done "$id" "$q"
  vp_each_once "$T/$q" 5 || fail "$q: not every design once"
  [ "$(vp_lost "$T/$q")" -ge "${4:-0}" ] || fail "$q: the printer held $(vp_lost "$T/$q") card(s) at the switch-off"
  echo "  $q: $(vp_lost "$T/$q") card(s) lost at the switch-off, each design once"
}

busy_at_start() {  # busy for 10 s when the job starts: waited for, nobody acts
  local q=busy id
  add_queue "$q" --print-time 0.3 --busy-for 10 --state "$T/$q.state"
  id="$(printjob "$q")"
  for _ in $(seq 50); do reasons "$q" | grep -q "already in use" && break; sleep 0.2; done
  reasons "$q" | grep -q "already in use" || fail "$q: the busy printer is not shown: $(reasons "$q")"
  lpstat -h "$S" -W completed -o "$q" | grep -q "^$id " && fail "$q: completed while the printer was busy"
  echo "  $q while busy: $(reasons "$q")"
  wait_done "$id" "$q"
  vp_each_once "$T/$q" 5 || fail "$q: not every design once"
}

filter_pid() {  # filter_pid JOB-ID: the job's running rastertoqel, by cupsd's log
  local pid
  pid="$(sed -n "s|^I .*\[Job ${1##*-}\] Started filter .*/rastertoqel (PID \([0-9]*\))|\1|p" "$T/log/error_log" | tail -1)"
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null && echo "$pid"
}
completed() {  # completed JOB-ID: listed as done, on whichever member it ran
  lpstat -h "$S" -W completed -o 2>/dev/null | grep -q "^[^ ]*-${1##*-} "
}

killed() {  # the filter killed once card 2 came out; the user restarts the job
  local q=killed id pid="" out
  add_queue "$q" --print-time 0.3 --state "$T/$q.state"
  id="$(printjob "$q")"
  for _ in $(seq 300); do pid="$(filter_pid "$id")" && break; sleep 0.1; done
  [ -n "$pid" ] || fail "$q: no filter process for $id"
  # Card 2 is out and answered once the filter announces card 3.
  for _ in $(seq 1200); do grep -q "\[Job ${id##*-}\] Printing card 3" "$T/log/error_log" && break; sleep 0.05; done
  kill -KILL "$pid"
  sleep 3
  out="$(vp_printed "$T/$q")"
  [ "$out" -lt 5 ] || fail "$q: the filter was killed too late ($out cards out)"
  # cupsd takes a filter's SIGKILL for a normal end and shows the job as
  # completed; restarting it is what the user does.
  echo "  $q after the kill: $out card(s) out; completed: $(completed "$id" && echo yes || echo no)"
  lp -h "$S" -i "$id" -H restart || fail "$q: the job could not be restarted"
  for _ in $(seq 50); do completed "$id" || break; sleep 0.1; done
  wait_done "$id" "$q"
  vp_each_once "$T/$q" 5 || fail "$q: not every design once"
}

class_of_two() {  # a class whose first member jams at card 2: cupsd hands the job to the other
  local id
  add_queue pa --print-time 0.3 --jam-at 2 --state "$T/pa.state"
  add_queue pb --print-time 0.3 --state "$T/pb.state"
  "$LPADMIN" -h "$S" -p pa -c pair && "$LPADMIN" -h "$S" -p pb -c pair || fail "lpadmin refused class pair"
  cupsaccept -h "$S" pair && cupsenable -h "$S" pair
  # The job must start on pa: pb joins once it has.
  cupsdisable -h "$S" pb
  id="$(printjob pair)"
  for _ in $(seq 100); do lpstat -h "$S" -p pa | grep -q "now printing" && break; sleep 0.1; done
  cupsenable -h "$S" pb
  wait_stopped pa
  reasons pa | grep -q media-jam || fail "pair: no jam shown on pa: $(reasons pa)"
  echo "  pair while pa is jammed: $(reasons pa)"
  for _ in $(seq 900); do completed "$id" && break; sleep 0.2; done
  completed "$id" || fail "pair: job $id did not complete on pb"
  [ "$(vp_printed "$T/pa")" = 1 ] || fail "pair: pa printed $(vp_printed "$T/pa") card(s)"
  vp_control "$T/pa" clear
  cupsenable -h "$S" pa
  mkdir -p "$T/pair"
  cat "$T/pa/designs.txt" "$T/pb/designs.txt" |
    awk '{ n[$1] += $2 } END { for (h in n) print h, n[h] }' >"$T/pair/designs.txt"
  vp_each_once "$T/pair" 5 || fail "pair: not every design once across pa and pb"
}

canceled() {  # canceled while card 2 prints: cards 3 to 5 never come out
  local q=canceled id
  add_queue "$q" --print-time 5 --state "$T/$q.state"
  id="$(printjob "$q")"
  for _ in $(seq 600); do [ "$(vp_printed "$T/$q")" -ge 1 ] && break; sleep 0.1; done
  cancel -h "$S" "$id"
  for _ in $(seq 300); do filter_pid "$id" >/dev/null || break; sleep 0.1; done
  # Long enough for any card still in the printer to come out.
  sleep 9
  vp_each_once "$T/$q" 2 || fail "$q: cards came out after the cancel"
}

held() {  # held while card 2 prints, then released: the rest, once
  local q=held id
  add_queue "$q" --print-time 3 --state "$T/$q.state"
  id="$(printjob "$q")"
  for _ in $(seq 600); do [ "$(vp_printed "$T/$q")" -ge 1 ] && break; sleep 0.1; done
  lp -h "$S" -i "$id" -H hold || fail "$q: the job could not be held"
  for _ in $(seq 300); do filter_pid "$id" >/dev/null || break; sleep 0.1; done
  sleep 4
  lpstat -h "$S" -W completed -o "$q" | grep -q "^$id " && fail "$q: the held job ended completed"
  echo "  $q while held: $(vp_printed "$T/$q") card(s) out"
  lp -h "$S" -i "$id" -H resume || fail "$q: the job could not be released"
  wait_done "$id" "$q"
  vp_each_once "$T/$q" 5 || fail "$q: not every design once"
}

two_queues() {  # two_queues NAME FIRST: queues NAMEa and NAMEb on one printer, a five-card job each;
  # the printer's fourth card jams; cleared, queue FIRST (a or b) is resumed first
  local n="$1" qa="${1}a" qb="${1}b" a b
  add_queue "$qa" --print-time 0.5 --jam-at 4 --state "$T/$n.state"
  "$LPADMIN" -h "$S" -p "$qb" -E -v "socket://127.0.0.1:$(cat "$T/$qa/port")" -P "$REPO/ppd/zelvo-card.ppd" ||
    fail "lpadmin refused queue $qb"
  a="$(printjob "$qa")"
  for _ in $(seq 600); do grep -q "\[Job ${a##*-}\] Printer lock .* held" "$T/log/error_log" && break; sleep 0.1; done
  b="$(printjob "$qb" "$D/other.ras")"
  wait_stopped "$qa"
  wait_stopped "$qb"
  # The second job takes the printer only once the first stopped; one that
  # started well before (a slow machine may start it late) said for whom it
  # waited.
  line() { grep -n "\[Job ${1##*-}\] $2" "$T/log/error_log" | head -1 | cut -d: -f1; }
  local started third stopped held
  started="$(line "$b" "Started filter")" third="$(line "$a" "Printing card 3")"
  stopped="$(line "$a" "STATE: paused")" held="$(line "$b" "Printer lock .* held")"
  [ -n "$stopped" ] && [ -n "$held" ] && [ "$held" -gt "$stopped" ] ||
    fail "$n: job $b held the printer (log line ${held:-none}) before $a stopped (${stopped:-none})"
  if [ "${started:-0}" -lt "${third:-0}" ]; then
    grep -q "\[Job ${b##*-}\] Waiting for job ${a##*-} on queue $qa" "$T/log/error_log" ||
      fail "$n: job $b did not say that it waits for $a"
  else
    echo "  $n: job $b started only as $a printed card 3"
  fi
  [ "$(vp_printed "$T/$qa")" = 3 ] || fail "$n: $(vp_printed "$T/$qa") card(s) out before the jam"
  echo "  $n while jammed: $qa: $(alerts "$qa"); $qb: $(alerts "$qb")"
  vp_control "$T/$qa" clear
  local order=("$qa:$a" "$qb:$b")
  [ "$2" = a ] || order=("$qb:$b" "$qa:$a")
  local j q id
  for j in "${order[@]}"; do
    q="${j%%:*}" id="${j#*:}"
    cupsenable -h "$S" "$q"
    # Stopped again, it names the card in doubt; a person's word prints it.
    for _ in $(seq 3); do
      for _ in $(seq 600); do
        lpstat -h "$S" -W completed -o "$q" | grep -q "^$id " && break
        lpstat -h "$S" -p "$q" | grep -q disabled && break
        sleep 0.2
      done
      lpstat -h "$S" -W completed -o "$q" | grep -q "^$id " && break
      echo "  $n: $q stopped again: $(alerts "$q"): $(lpstat -h "$S" -l -o "$q" | sed -n 's/^[[:space:]]*Status: //p' | head -1)"
      cupsenable -h "$S" "$q"
    done
    wait_done "$id" "$q"
  done
  vp_each_once "$T/$qa" 10 || fail "$n: not every design of both jobs once"
}

scenarios=(
  "two_queues twoab a" "two_queues twoba b"
  "stops jam1 --jam-at 1 media-jam"
  "stops jam2 --jam-at 2 media-jam"
  "stops jam5 --jam-at 5 media-jam"
  "stops ribbon3 --ribbon-end-at 3 marker-supply-empty"
  "off_mid offmid 0.3 3"
  "off_mid pileup 15 2 2"
  off_at_start busy_at_start killed class_of_two canceled held
)
# Side by side, each with its own printer and queue. ONLY="NAME..." runs
# only the scenarios whose function is named.
if [ -n "${ONLY:-}" ]; then
  kept=()
  for s_ in "${scenarios[@]}"; do [[ " $ONLY " == *" ${s_%% *} "* ]] && kept+=("$s_"); done
  scenarios=("${kept[@]}")
fi
pids=()
for s_ in "${scenarios[@]}"; do
  $s_ &
  pids+=($!)
done
failed=0
for p in "${pids[@]}"; do wait "$p" || failed=1; done
[ "$failed" = 0 ] || fail "a scenario failed"
stop_printers
rm -rf "$T"
echo PASS
