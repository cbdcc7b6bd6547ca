#!/usr/bin/env bash
# app_models.sh APP VIRTUAL-PRINTER REPO
# The fixture's second model beside the shipped one (APP is the test
# program zelvo-printer-app-fixture): a driver per model, each queue offers
# its model's resolutions and ribbons only, and a card prints through the
# second model with the one ribbon it has.
set -euo pipefail
APP="$1" VP="$2" REPO="$3"
HERE="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=app_env.sh
. "$HERE/app_env.sh"

drivers="$(HOME="$T" TMPDIR="$T" "$APP" drivers 2>&1)" || fail "drivers: $drivers"
[[ "$drivers" == *'zelvo_card "Zelvo QEL Card Printer"'* && "$drivers" == *'zelvo_card_k600 "Zelvo QEL K600 Fixture"'* ]] ||
  fail "not a driver per model: $drivers"
# The auto-add callback picks the driver by the device ID's MFG and MDL.
picked="$(HOME="$T" TMPDIR="$T" "$APP" drivers -o "device-id='mfg:ZELVO;CMD:QEL;MDL:QEL K600 Fixture;'" 2>&1)"
[[ "$picked" == 'zelvo_card_k600 '* && "$(echo "$picked" | wc -l)" = 1 ]] || fail "the device ID picked: $picked"
none="$(HOME="$T" TMPDIR="$T" "$APP" drivers -o "device-id='MFG:Zelvo;MDL:QEL Unknown;'" 2>&1)"
[ -z "$none" ] || fail "an unknown model picked: $none"

start_printer card
start_printer k600 --ribbon 4
start_app
HOME="$T" TMPDIR="$T" "$APP" add -u "$SYS" -d k600 -v "socket://127.0.0.1:$(cat "$T/k600/port")" -m zelvo_card_k600 ||
  fail "add refused the k600 printer"
attr() {  # attr QUEUE NAME: the printer attribute's value
  ipptool -tv "ipp://localhost:$PORT/ipp/print/$1" "$HERE/model-attrs.test" 2>/dev/null |
    grep -m1 " $2 (" | sed 's/^[^=]*= //'
}
for _ in $(seq 50); do [ -n "$(attr k600 printer-make-and-model)" ] && break; sleep 0.1; done
for check in 'card|printer-make-and-model|Zelvo QEL Card Printer' 'card|card-ribbon-supported|ymcko,half-ymcko,k,rw,re' \
  'card|printer-resolution-supported|300dpi,600dpi' 'k600|printer-make-and-model|Zelvo QEL K600 Fixture' \
  'k600|card-ribbon-supported|k' 'k600|card-ribbon-default|k' 'k600|printer-resolution-supported|600dpi' \
  'k600|printer-resolution-default|600dpi'; do
  IFS='|' read -r queue name want <<<"$check"
  got="$(attr "$queue" "$name")"
  [ "$got" = "$want" ] || fail "$queue $name: '$got', not '$want'"
done

# A card through the second model goes out with its black ribbon.
id="$(ipptool -t -f "$REPO/samples/one-sided-portrait.png" -d SIDES=one-sided \
  "ipp://localhost:$PORT/ipp/print/k600" "$HERE/print-card.test" | grep -o 'job-id (integer) = [0-9]*' | cut -d' ' -f4 || true)"
[ -n "$id" ] || fail "the k600 queue refused the job"
state="$(wait_job k600 "$id")"
[ "$state" = completed ] || fail "the k600 job ended '$state'"
card="$T/k600/card-001/card.json"
[ -f "$card" ] || fail "the k600 printer received no card"
ribbon="$(grep -o '"ribbon": [0-9]*' "$card" | cut -d' ' -f2)"
[ "$ribbon" = 4 ] || fail "the k600 card went out with ribbon '$ribbon', not the black ribbon 4"
echo "PASS: a driver per model; the second model offers and prints its own"
