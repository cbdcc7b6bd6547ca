#!/usr/bin/env bash
# cups_evidence_e2e.sh VIRTUAL-PRINTER RASTERTOQEL IMAGETOQEL REPO
# What came out rests on evidence, through a real cupsd: a jam cleared
# before anyone asked, printers without a usable counter, a device that
# answers junk and a network printer switched off in the middle. The
# virtual printers count what came out.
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

make_designs
"$RW" "$D/one.ras" "$D/1.png" >/dev/null || fail "rasterwrite"

stopped() { lpstat -h "$S" -p "$1" 2>/dev/null | grep -q disabled; }
completed() { lpstat -h "$S" -W completed -o "$1" 2>/dev/null | grep -q "^$2 "; }
message() { lpstat -h "$S" -l -o "$1" 2>/dev/null | tr -s ' \n' ' '; }
no_design_twice() {  # no_design_twice OUT
  [ ! -f "$1/designs.txt" ] || awk '$2 > 1 { bad = 1 } END { exit bad }' "$1/designs.txt" ||
    { echo "a design came out twice: $(tr '\n' ';' <"$1/designs.txt")" >&2; return 1; }
}

quick_jam() {  # a jam at card 2 cleared within 3 s: the printer goes on with cards 3 to 5
  local q=quickjam id said=""
  id="$(printjob "$q" "$D/five.ras")"
  for _ in $(seq 900); do
    completed "$q" "$id" && break
    said="$(grep "\[Job ${id##*-}\] .*of this job.*come out" "$T/log/error_log" | tail -1 || true)"
    [ -n "$said" ] && break
    # Stopped on the jam itself (the job saw it): resumed, as a person would.
    stopped "$q" && cupsenable -h "$S" "$q"
    sleep 0.2
  done
  no_design_twice "$T/$q" || fail "$q: a design came out twice"
  if completed "$q" "$id"; then
    vp_each_once "$T/$q" 5 || fail "$q: completed with a design missing"
    echo "  $q: completed, each design once"
  else
    # Stopped naming the cards in doubt (and their pages).
    echo "$said" | grep -Eq "of this job( \(pages? [0-9 to]+\))? (did not|may not have) come out" ||
      fail "$q: neither completed nor stopped naming the cards in doubt: $(reasons "$q")"
    echo "  $q stopped: ${said#*] }"
  fi
}

no_counter() {  # NAME: a printer without a usable counter; one- and five-card jobs complete
  local q="nc-$1" id1 id5
  id1="$(printjob "$q" "$D/one.ras")"
  id5="$(printjob "$q" "$D/five.ras")"
  wait_done "$id1" "$q"
  wait_done "$id5" "$q"
  stopped "$q" && fail "$q: the queue was stopped"
  [ "$(vp_printed "$T/$q")" = 6 ] || fail "$q: $(vp_printed "$T/$q") cards out, not 6"
  grep -q "lost cards cannot be found on this printer" "$T/log/error_log" || fail "$q: not said"
  echo "  $q: both jobs completed"
}

junk() {  # a device that answers junk: stopped with words within a minute
  local q=junk id t0
  t0=$(date +%s)
  id="$(printjob "$q" "$D/one.ras")"
  for _ in $(seq 300); do stopped "$q" && break; sleep 0.2; done
  stopped "$q" || fail "$q: not stopped after 60 s: $(reasons "$q")"
  [ $(($(date +%s) - t0)) -le 60 ] || fail "$q: stopped only after $(($(date +%s) - t0)) s"
  # The words are the job's (the error log writes ' as \'); the queue shows the reason.
  grep -q "\[Job ${id##*-}\] The printer.*s answers cannot be read: is the queue.*s address a card printer of this family?" \
    "$T/log/error_log" || fail "$q: no words: $(reasons "$q")"
  completed "$q" "$id" && fail "$q: the job completed"
  echo "  $q stopped after $(($(date +%s) - t0)) s"
}

off_mid() {  # switched off after card 3 for 20 s: the job goes on by itself
  local q=offmid20 id
  id="$(printjob "$q" "$D/five.ras")"
  # Nobody touches the queue or the job.
  for _ in $(seq 600); do completed "$q" "$id" && break; sleep 0.2; done
  completed "$q" "$id" || fail "$q: job $id did not complete by itself: $(reasons "$q") / $(message "$q")"
  vp_each_once "$T/$q" 5 || fail "$q: not every design once"
  reasons "$q" | grep -q "Waiting for the printer to be switched on" && fail "$q: stale message: $(reasons "$q")"
  echo "  $q: completed by itself, each design once"
}


# A second host: another private cupsd with its own folders, sharing the
# filters. S2 is its server.
start_second_cupsd() {
  local t2="$T/host2" port2
  port2="$("$VP" free-port)"
  mkdir -p "$t2"/{etc/ppd,spool/tmp,cache,state,log}
  chmod 1777 "$t2/spool/tmp"
  chmod 755 "$t2" "$t2"/{etc,spool,cache,state,log}
  sed "s/^Listen .*/Listen 127.0.0.1:$port2/" "$T/etc/cupsd.conf" >"$t2/etc/cupsd.conf"
  sed -e "s|^ServerRoot .*|ServerRoot $t2/etc|" -e "s|^RequestRoot .*|RequestRoot $t2/spool|" \
    -e "s|^TempDir .*|TempDir $t2/spool/tmp|" -e "s|^CacheDir .*|CacheDir $t2/cache|" \
    -e "s|^StateDir .*|StateDir $t2/state|" -e "s|^ErrorLog .*|ErrorLog $t2/log/error_log|" \
    -e "s|^AccessLog .*|AccessLog $t2/log/access_log|" -e "s|^PageLog .*|PageLog $t2/log/page_log|" \
    "$T/etc/cups-files.conf" >"$t2/etc/cups-files.conf"
  "$CUPSD" -f -c "$t2/etc/cupsd.conf" -s "$t2/etc/cups-files.conf" >"$t2/log/cupsd.out" 2>&1 &
  cupsd2_pid=$!
  S2="127.0.0.1:$port2"
  for _ in $(seq 100); do
    lpstat -h "$S2" -r 2>/dev/null | grep -q "is running" && return 0
    sleep 0.1
  done
  fail "the second cupsd did not start"
}

two_hosts() {  # two hosts print 5 cards each on one printer that jams at its 4th card
  local ida idb _ d n
  ida="$(printjob shared "$D/five.ras")"
  idb="$(lp -h "$S2" -d shared -o document-format=application/vnd.cups-raster "$D/five.ras" |
    sed -n 's/^request id is \([^ ]*\) .*/\1/p')"
  for _ in $(seq 600); do stopped shared && break; sleep 0.2; done
  stopped shared || fail "two hosts: host 1 did not stop on the jam"
  vp_control "$T/shared" clear
  # Each host resumes its queue whenever it stops, until both jobs end.
  for _ in $(seq 900); do
    completed shared "$ida" && lpstat -h "$S2" -W completed -o shared 2>/dev/null | grep -q "^$idb " && break
    grep -qh "of this job.*come out" "$T/log/error_log" "$T/host2/log/error_log" && break
    lpstat -h "$S" -p shared | grep -q disabled && cupsenable -h "$S" shared
    lpstat -h "$S2" -p shared | grep -q disabled && { vp_control "$T/shared" clear; cupsenable -h "$S2" shared; }
    sleep 0.2
  done
  # Each design at most twice (once per job); a job that completed has all
  # five of its designs, so two completed jobs mean each design twice.
  awk '$2 > 2 { bad = 1 } END { exit bad }' "$T/shared/designs.txt" ||
    fail "two hosts: a design came out more than twice: $(tr '\n' ';' <"$T/shared/designs.txt")"
  if completed shared "$ida" && lpstat -h "$S2" -W completed -o shared 2>/dev/null | grep -q "^$idb "; then
    n="$(awk '$2 == 2' "$T/shared/designs.txt" | wc -l)"
    [ "$n" = 5 ] || fail "two hosts: both completed, yet not every design twice: $(tr '\n' ';' <"$T/shared/designs.txt")"
    echo "  two hosts: both completed, each design twice"
  else
    d="$(grep -h "of this job.*come out" "$T/log/error_log" "$T/host2/log/error_log" | head -1)"
    [ -n "$d" ] || fail "two hosts: neither completed nor stopped naming cards in doubt"
    echo "  two hosts: stopped: ${d#*] }"
  fi
}

# The printers and queues first, in this shell, so that its cleanup ends
# the printers; then the scenarios side by side.
add_queue quickjam --print-time 1 --jam-at 2 --jam-clears 3 --state "$T/quickjam.state"
add_queue nc-nodata --print-time 0.3 --counter nodata --state "$T/nc-nodata.state"
add_queue nc-short --print-time 0.3 --counter short --state "$T/nc-short.state"
add_queue nc-nak --print-time 0.3 --fault '!GPC:nak' --state "$T/nc-nak.state"
add_queue nc-none --print-time 0.3 --fault '!GPC:none' --state "$T/nc-none.state"
add_queue nc-still --print-time 0.3 --counter still --state "$T/nc-still.state"
add_queue junk --fault '*:junk'
add_queue offmid20 --print-time 0.3 --off-after 3:20 --state "$T/offmid20.state"
add_queue shared --print-time 0.5 --jam-at 4 --state "$T/shared.state"
cupsd2_pid=""
trap '[ -n "$cupsd2_pid" ] && kill "$cupsd2_pid" 2>/dev/null; cleanup' EXIT
start_second_cupsd
"$LPADMIN" -h "$S2" -p shared -E -v "socket://127.0.0.1:$(cat "$T/shared/port")" -P "$REPO/ppd/zelvo-card.ppd" \
  -o printer-error-policy=retry-current-job || fail "lpadmin refused queue shared on the second host"
scenarios=(quick_jam "no_counter nodata" "no_counter short" "no_counter nak" "no_counter none" "no_counter still"
  junk off_mid two_hosts)
# ONLY="junk off_mid": some of them, for a closer look.
[ -n "${ONLY:-}" ] && read -r -a scenarios <<<"$ONLY"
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
