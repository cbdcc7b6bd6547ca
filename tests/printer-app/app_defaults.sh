#!/usr/bin/env bash
# app_defaults.sh APP VIRTUAL-PRINTER REPO NODE-DIR
# Defaults are what you get, from every client: the card settings saved on
# the Printing Defaults page by a real browser (chromium driven by
# puppeteer-core) reach the card from "submit" and from CUPS "everywhere"
# queues. A PDF sent while cupsd still makes the queue's PPD (the queue is
# raw then) prints; two "everywhere" queues and ipptool sending a PDF as
# application/octet-stream at once each get every job printed once. NODE-DIR is a folder for the pinned node packages.
set -euo pipefail
APP="$1" VP="$2" REPO="$3" NODE="$4"
HERE="$(cd "$(dirname "$0")" && pwd)"
FILTERS=()
# shellcheck source=../e2e_cups/private_cupsd.sh
. "$HERE/../e2e_cups/private_cupsd.sh"
command -v ipptool >/dev/null || { echo "SKIP: ipptool (cups-ipp-utils) is not installed"; exit 77; }
[ -x /usr/lib/cups/filter/pdftopdf ] || { echo "SKIP: cups-filters is not installed"; exit 77; }
[ -x /usr/bin/chromium ] || { echo "SKIP: chromium is not installed"; exit 77; }
command -v npm >/dev/null || { echo "SKIP: npm is not installed"; exit 77; }

# The pinned puppeteer-core, installed once per build folder.
mkdir -p "$NODE"
if ! cmp -s "$REPO/tests/browser/package-lock.json" "$NODE/package-lock.json" || [ ! -d "$NODE/node_modules" ]; then
  cp "$REPO/tests/browser/package.json" "$REPO/tests/browser/package-lock.json" "$NODE/"
  (cd "$NODE" && npm ci --no-audit --no-fund >/dev/null 2>&1) || { echo "SKIP: npm ci of puppeteer-core failed"; exit 77; }
fi
cp "$REPO/tests/browser/printing_defaults.mjs" "$NODE/"

app_pid=""
stop_all() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  cleanup
}
trap stop_all EXIT

start_cupsd
mkdir -p "$T/app" "$T/apphome" "$T/shots"
chmod 755 "$T/app"
"$VP" socket --out "$T/app" --port-file "$T/app/port" --lifetime 600 >"$T/log/printer-app.log" 2>&1 &
vp_pids+=($!)
for _ in $(seq 100); do [ -s "$T/app/port" ] && break; sleep 0.1; done
APORT="$("$VP" free-port)"
app() { HOME="$T/apphome" TMPDIR="$T/apphome" "$APP" "$@"; }
HOME="$T/apphome" TMPDIR="$T/apphome" "$APP" server -o server-port="$APORT" -o server-options=no-tls \
  -o log-level=debug -o log-file="$T/log/app.log" >"$T/log/app.out" 2>&1 &
app_pid=$!
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$APORT") 2>/dev/null && break; sleep 0.1; done
app add -d card -v "socket://127.0.0.1:$(cat "$T/app/port")" -m zelvo_card || fail "the app refused the printer"
sleep 2
URI="ipp://127.0.0.1:$APORT/ipp/print/card"

# cards: the cards the app's printer has printed so far.
cards() { find "$T/app" -maxdepth 1 -name 'card-*' | wc -l; }
field() { grep -o "\"$2\": [0-9a-z]*" "$T/app/$1/card.json" | head -1 | awk '{print $2}'; }
wait_cards() {  # wait_cards N: until the printer has N cards (and no more come)
  for _ in $(seq 300); do [ "$(cards)" -ge "$1" ] && break; sleep 0.5; done
  sleep 3
  [ "$(cards)" -eq "$1" ] || fail "expected $1 cards, the printer has $(cards)"
}

# The browser: no front overlay, brightness 90, draft quality (the card's
# standard quality).
shown="$(cd "$NODE" && node printing_defaults.mjs "http://localhost:$APORT" card "$T/shots" \
  card-front-overlay=none card-brightness=90 print-quality=draft 2>"$T/log/browser.log")" ||
  fail "the browser could not save the defaults: $(cat "$T/log/browser.log")"
[ "$shown" = "$(printf 'card-front-overlay=none\ncard-brightness=90\nprint-quality=draft')" ] ||
  fail "the page shows other defaults after saving: $shown"
for s in printing-en printing-ko supplies-en supplies-ko; do
  [ -s "$T/shots/$s.png" ] || fail "no screenshot $s"
done
echo "  defaults saved in chromium: $(tr '\n' ' ' <<<"$shown")"

# checked CARD WHO: the card shows the saved defaults, and the job's log
# its brightness.
checked() {
  [ "$(field "$1" overlayFlags)" = 0 ] || fail "$2: $1 has an overlay ($(field "$1" overlayFlags))"
  [ "$(field "$1" cardHigh)" = 0 ] || fail "$2: $1 is not of standard quality ($(field "$1" cardHigh))"
  echo "  $2: $1 without overlay, standard quality"
}
app submit -d card "$REPO/samples/one-sided-portrait.png" >/dev/null || fail "submit refused the picture"
wait_cards 1
checked card-001 submit
grep -q 'CardBrightness (90)' "$T/log/app.log" || fail "submit: the job did not take brightness 90"

# An "everywhere" queue, printed to at once: cupsd makes its PPD in the
# background and meanwhile sends the PDF as it is.
"$LPADMIN" -h "$S" -p every -E -v "$URI" -m everywhere 2>/dev/null || fail "lpadmin -m everywhere failed"
submit every "$REPO/samples/two-sided.pdf" -o page-ranges=1
wait_submitted
wait_cards 2
checked card-002 "everywhere queue, just made"
# The window is short and not always met: a queue without a PPD is what
# cupsd has during it, and sends every PDF as it is.
"$LPADMIN" -h "$S" -p rawq -E -v "$URI" 2>/dev/null || fail "lpadmin of a queue without a PPD failed"
submit rawq "$REPO/samples/two-sided.pdf" -o page-ranges=1
wait_submitted
wait_cards 3
checked card-003 "a raw queue"

# Two everywhere queues and ipptool, each sending a PDF at the same time.
"$LPADMIN" -h "$S" -p every2 -E -v "$URI" -m everywhere 2>/dev/null || fail "lpadmin -m everywhere failed"
for q in every every2; do
  for _ in $(seq 100); do [ -s "$T/etc/ppd/$q.ppd" ] && break; sleep 0.1; done
done
submit every "$REPO/samples/two-sided.pdf" -o page-ranges=1
submit every2 "$REPO/samples/two-sided.pdf" -o page-ranges=2
ipptool -t -f "$REPO/samples/two-sided.pdf" -d SIDES=one-sided -d FORMAT=application/octet-stream "$URI" \
  "$HERE/print-pdf.test" >"$T/log/ipptool.log" 2>&1 ||
  fail "ipptool's PDF was refused: $(cat "$T/log/ipptool.log")"
wait_submitted
wait_cards 6
for c in card-004 card-005 card-006; do checked "$c" "three clients at once"; done
# The last card's job still waits for the printer's word after its card.
for _ in $(seq 120); do app jobs -d card | grep -q ' processing \| pending ' || break; sleep 0.5; done
done_jobs="$(app jobs -d card | grep -c ' completed ')"
[ "$(cards)" -eq 6 ] || fail "a card came out twice: $(cards) cards for 6 jobs"
[ "$done_jobs" = 6 ] || fail "the app completed $done_jobs jobs, not 6: $(app jobs -d card)"
[ -z "$(lpstat -h "$S" -o 2>/dev/null)" ] || fail "jobs left in cupsd: $(lpstat -h "$S" -o)"
grep -q "document-format mimeMediaType application/octet-stream" "$T/log/app.log" ||
  fail "ipptool's PDF did not go as application/octet-stream"
echo "  two everywhere queues and ipptool sending PDF (as application/octet-stream) at once: each job printed once (6 jobs, 6 cards in all)"
echo PASS
