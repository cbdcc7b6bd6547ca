#!/usr/bin/env bash
# cups_once_e2e.sh VIRTUAL-PRINTER RASTERTOQEL IMAGETOQEL REPO
# Every card exactly once through a real cupsd: five-card jobs meet a jam,
# a printer switched off at the start and one switched off after card 3.
# The virtual printers count what came out; each design must come out once.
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
D="$T/designs"
mkdir -p "$D"
S_="$REPO/samples"
cp "$S_/one-sided.png" "$D/1.png"
cp "$S_/two-sided-front.png" "$D/2.png"
cp "$S_/two-sided-back.png" "$D/3.png"
convert "$S_/one-sided.png" -negate "$D/4.png"
convert "$S_/two-sided-front.png" -flop "$D/5.png"
"$RW" "$D/five.ras" "$D"/{1,2,3,4,5}.png >/dev/null || fail "rasterwrite"

printjob() {  # printjob QUEUE: the job id
  lp -h "$S" -d "$1" -o document-format=application/vnd.cups-raster "$D/five.ras" |
    sed -n 's/^request id is \([^ ]*\) .*/\1/p'
}
wait_stopped() {  # wait_stopped QUEUE
  for _ in $(seq 600); do
    lpstat -h "$S" -p "$1" 2>/dev/null | grep -q disabled && return 0
    sleep 0.2
  done
  fail "queue $1 did not stop: $(lpstat -h "$S" -l -p "$1")"
}
reasons() { lpstat -h "$S" -l -p "$1" | tr -s ' \n' ' '; }

jam() {  # a jam at card N of five; the queue stops, is cleared and resumed
  local q="jam$1" id
  add_queue "$q" --print-time 0.3 --jam-at "$1" --state "$T/$q.state"
  id="$(printjob "$q")"
  wait_stopped "$q"
  lpstat -h "$S" -W completed -o "$q" | grep -q "^$id " && fail "$q: the jammed job ended completed"
  reasons "$q" | grep -q media-jam || fail "$q: no jam shown: $(reasons "$q")"
  echo "  $q while jammed: $(reasons "$q")"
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

off_after_3() {  # switched off after card 3 for 10 s: cards 4 and 5 are lost
  local q=offmid id
  add_queue "$q" --print-time 0.3 --off-after 3:10 --state "$T/$q.state"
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
}

jam 2 &
p1=$!
jam 5 &
p2=$!
off_at_start &
p3=$!
off_after_3 &
p4=$!
for p in $p1 $p2 $p3 $p4; do wait "$p" || fail "a scenario failed"; done
stop_printers
rm -rf "$T"
echo PASS
