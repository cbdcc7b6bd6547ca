#!/usr/bin/env bash
# socket_cards.sh VIRTUAL-PRINTER: the card path over a real socket: off at
# the start (connections refused), a jam that holds the cards behind it
# until cleared by hand, the counter kept across a restart, an idle link
# closed, the record.
set -euo pipefail
VP="$1"
T="$(mktemp -d "${TMPDIR:-/tmp}/vp-cards.XXXXXX")"
# shellcheck source=../support/vprinter.sh
. "$(dirname "$0")/../support/vprinter.sh"
pid=""
stop() { [ -z "$pid" ] || { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; }; pid=""; }
trap stop EXIT
fail() { echo "FAIL: $*" >&2; echo "kept: $T" >&2; exit 1; }
PORT="$("$VP" free-port)"

start() {
  [ ! -e "$T/log" ] || mv "$T/log" "$T/log.1"
  "$VP" socket --port "$PORT" --out "$T/out" --state "$T/state" --lifetime 60 "$@" >"$T/log" 2>&1 &
  pid=$!
  for _ in $(seq 50); do grep -q "socket://" "$T/log" 2>/dev/null && return; sleep 0.1; done
  fail "did not start: $(cat "$T/log")"
}
connects() { (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; }
# job FRAMES ANSWER-BYTES: one connection; prints the answers as hex.
job() {
  exec 3<>"/dev/tcp/127.0.0.1/$PORT"
  printf "$1" >&3
  timeout 3 head -c "$2" <&3 | od -An -tx1 | tr -s ' \n' ' ' | sed 's/^ //;s/ $//'
  exec 3>&-
}
pts() { printf '\\x1b$PTS\\x00\\x00\\x00\\x04%s\\r' "$1"; }
GPC='\x1b!GPC\x00\x00\x00\x00\r'

start --off-at-start 1 --print-time 0.2 --jam-at 2
connects && fail "a printer switched off took a connection"
for _ in $(seq 30); do connects && break; sleep 0.1; done
connects || fail "never switched on: $(cat "$T/log")"

# Three cards; the second jams, the third waits behind it.
job "$(pts AAAA)$(pts BBBB)$(pts CCCC)" 33 >/dev/null
sleep 0.6
[ "$(job '\x1b$PJS\x00\x00\x00\x00\r' 11)" = "1b 24 50 4a 53 80 0c 00 00 00 00" ] || fail "no jam status"
[ "$(vp_printed "$T/out")" = 1 ] && [ -d "$T/out/jammed-002" ] || fail "before clearing: $(ls "$T/out")"
vp_control "$T/out" clear || fail "control"
sleep 0.5
[ "$(vp_printed "$T/out")" = 2 ] && [ -d "$T/out/card-003" ] || fail "after clearing: $(cat "$T/out/cards.jsonl")"
vp_each_once "$T/out" 2 || fail "designs"
[ "$(job "$GPC" 16)" = "1b 21 47 50 43 00 06 00 00 00 04 00 00 00 02 0d" ] || fail "count"

# A restart keeps the counter and the card numbers; the same design again
# is counted twice. An idle connection is closed.
stop
start --idle-close 0.4
exec 4<>"/dev/tcp/127.0.0.1/$PORT"
sleep 0.8
[ -z "$(timeout 2 head -c 1 <&4)" ] || fail "answer on an idle link"
exec 4>&-
grep -q "closing the idle connection" "$T/log" || fail "idle link not closed: $(cat "$T/log")"
[ "$(job "$GPC" 16 | cut -d' ' -f12-15)" = "00 00 00 02" ] || fail "count after restart"
job "$(pts AAAA)" 11 >/dev/null
sleep 0.3
[ -d "$T/out/card-004" ] || fail "numbering after restart: $(ls "$T/out")"
grep -q ' 2$' "$T/out/designs.txt" || fail "designs after restart: $(cat "$T/out/designs.txt")"
vp_each_once "$T/out" 2 2>/dev/null && fail "a design printed twice passed as once"
[ "$(cat "$T/state")" = '{"printed": 3}' ] || fail "state: $(cat "$T/state")"

# Switched off by hand: refused, then back.
vp_control "$T/out" "off 0.5" || fail "control off"
sleep 0.2
connects && fail "switched off but connected"
sleep 0.6
connects || fail "not back on"
stop
rm -rf "$T"
echo PASS
