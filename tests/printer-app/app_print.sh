#!/usr/bin/env bash
# app_print.sh APP VIRTUAL-PRINTER RASTERWRITE REPO
# Cards through a private printer application into virtual printers in
# socket mode: a PNG, a JPEG and a two-sided PWG raster job on one queue,
# while a second queue's printer jams. Checks what the printers decoded.
set -euo pipefail
APP="$1" VP="$2" RW="$3" REPO="$4"
HERE="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=app_env.sh
. "$HERE/app_env.sh"
command -v convert >/dev/null || { echo "SKIP: convert (imagemagick) is not installed"; exit 77; }

start_printer card
# The jam comes with the first status poll after the card was sent.
start_printer jammed --fault '$PJS:error=12@2'
start_app
add_printer jammed

D="$T/docs"
mkdir -p "$D"
make_pictures "$D" "$REPO/samples"
cp "$REPO/samples/one-sided-portrait.png" "$D/portrait.png"
"$RW" --pwg --colorspace 19 --duplex --page-size-name om_card_54.45x85.78mm "$D/two-sided.pwg" \
  "$REPO/samples/two-sided-front.png" "$REPO/samples/two-sided-back.png" || fail "rasterwrite failed"

# print QUEUE FILE SIDES: the job's final state.
print() {
  local out="$T/job-$1-$(basename "$2").txt"
  ipptool -t -d SIDES="$3" -f "$2" "ipp://localhost:$PORT/ipp/print/$1" "$HERE/print-card.test" >"$out" 2>&1 || true
  grep -o 'job-state (enum) = [a-z-]*' "$out" | tail -1 | cut -d' ' -f4
}
# The two queues print at the same time, each on its own link.
print jammed "$D/portrait.png" one-sided >"$T/state-jammed" &
jam_job=$!
[ "$(print card "$D/portrait.png" one-sided)" = completed ] || fail "PNG job did not complete"
[ "$(print card "$D/color.jpg" one-sided)" = completed ] || fail "JPEG job did not complete"
[ "$(print card "$D/two-sided.pwg" two-sided-long-edge)" = completed ] || fail "PWG raster job did not complete"
wait "$jam_job"
state="$(cat "$T/state-jammed")"
# A card that did not print is never a completed job.
case "$state" in aborted|canceled|processing-stopped|pending-held) ;; *) fail "jammed job ended '$state'" ;; esac

attr() {  # attr QUEUE NAME: the printer attribute's value
  ipptool -tv "ipp://localhost:$PORT/ipp/print/$1" get-printer-attributes.test 2>/dev/null |
    grep -m1 " $2 (" | sed 's/^[^=]*= //'
}
[[ "$(attr jammed printer-state-reasons)" == *media-jam* ]] || fail "no media-jam: $(attr jammed printer-state-reasons)"
[[ "$(attr card printer-state-reasons)" == none ]] || fail "card queue reasons: $(attr card printer-state-reasons)"
[[ "$(attr card marker-names)" == *"YMCKO ribbon"* ]] || fail "no ribbon in marker-names: $(attr card marker-names)"

P="$T/card"
codes() { grep "\"endpoint\": \"$1\"" "$P/traffic.json" | grep -o '"code": "[^"]*"' | cut -d'"' -f4 | tr '\n' ' '; }
field() { grep -o "\"$2\": [a-z0-9]*" "$P/$1/card.json" | cut -d' ' -f2; }
same() {  # same PRINTED ORIGINAL MAX-MEAN
  local r
  r="$("$VP" compare "$P/$1" "$REPO/samples/$2" "$3")" || fail "$1 does not match $2: $r"
  echo "  $1 vs $2: $r"
}
n=0
for j in job1 job2 job3; do
  n=$((n + 1))
  # One "$PTS" per card between the filter's checks and its status polls.
  [[ "$(codes $j)" =~ ^'$PJS !GVT !CRS $PTS '('$PJS ')+$ ]] || fail "$j traffic: $(codes $j)"
  [ "$(field card-00$n ok)" = true ] || fail "card-00$n malformed"
done
[ ! -e "$P/card-004" ] || fail "more cards than jobs"
[ "$(field card-001 twoSided)" = false ] || fail "card-001 should be one-sided"
same card-001/front.png one-sided.png 12
same card-002/front.png one-sided.png 12
[ "$(field card-003 twoSided)" = true ] || fail "card-003 should be two-sided"
same card-003/front.png two-sided-front.png 12
same card-003/back.png two-sided-back.png 12
# The jammed printer got its card, then the recovery commands.
[[ "$(grep -o '"code": "[^"]*"' "$T/jammed/traffic.json" | cut -d'"' -f4 | tr '\n' ' ')" == *'$PTS $PJS $CPJ !CSS !RCE'* ]] ||
  fail "jammed printer traffic"

cleanup
rm -rf "$T"
echo PASS
