#!/usr/bin/env bash
# cups_e2e.sh VIRTUAL-PRINTER RASTERTOQEL IMAGETOQEL REPO
# Prints through a private cupsd on loopback into the virtual printer
# (socket://), and checks what the printer received.
set -euo pipefail
VP="$1" REPO="$4"
FILTERS=("$2" "$3")
# shellcheck source=private_cupsd.sh
. "$(dirname "$0")/private_cupsd.sh"
# shellcheck source=../support/vprinter.sh
. "$(dirname "$0")/../support/vprinter.sh"
# Every answer comes in two pieces 100 ms apart, as TCP segments may.
start_cupsd --busy-polls 1 --fault '*:split=2,100'

# Neutral settings, so the pictures must match the input.
NEUTRAL="-o CardBrightness=50 -o CardContrast=50 -o CardRed=50 -o CardGreen=50 -o CardBlue=50
 -o CardGamma=100 -o CardSaturate=0 -o CardSharpening=-3 -o CardFOverlay=None -o CardBOverlay=None"

# Jobs: a portrait PNG (the card turned clockwise, as the page lies in the
# printer), a two-page portrait PDF and a two-page landscape PDF as design
# programs save cards. The last one keeps the shifting default colours and
# adds black extraction, so its blocks change and its colours may drift.
# shellcheck disable=SC2086
job png "$REPO/samples/one-sided-portrait.png" $NEUTRAL
# shellcheck disable=SC2086
job pdf "$REPO/samples/two-sided.pdf" $NEUTRAL -o sides=two-sided-long-edge
job landscape "$REPO/samples/two-sided-landscape.pdf" -o sides=two-sided-long-edge -o CardBlackExtraction=BlackDots
# The picture at 600 dpi (grey cards are checked in cups_choices_e2e.sh).
# shellcheck disable=SC2086
job png600 "$REPO/samples/one-sided-portrait.png" $NEUTRAL -o Resolution=600dpi
echo "job times: PNG ${took[png]} ms, PDF ${took[pdf]} ms, landscape PDF ${took[landscape]} ms," \
  "PNG at 600 dpi ${took[png600]} ms"
stop_printers

codes() { grep "\"endpoint\": \"$1\"" "$P/traffic.json" | grep -o '"code": "[^"]*"' | cut -d'"' -f4 | tr '\n' ' '; }
field() { grep -o "\"$2\": [a-z0-9]*" "$P/$1/card.json" | cut -d' ' -f2; }
same() {  # same PRINTED ORIGINAL MAX-MEAN
  local r
  r="$("$VP" compare "$P/$1" "$REPO/samples/$2" "$3")" || fail "$1 does not match $2: $r"
  echo "  $1 vs $2: $r"
}

n=0
for j in job1 job2 job3 job4; do
  n=$((n + 1))
  # One card per job: the checks, the card, then status polls to the end.
  # The card counter is read before the card and once it is out.
  [[ "$(codes $j)" =~ ^'$PJS !GVT !CRS !GPC $PTS '('$PJS ')+'!GPC '$ ]] || fail "$j traffic: $(codes $j)"
  [ "$(field card-00$n ok)" = true ] || fail "card-00$n malformed: $(cat "$P/card-00$n/card.json")"
done
[ ! -e "$P/card-005" ] || fail "more cards than jobs"

# The producers' page sizes and the filter's single-precision truncation
# agree: every page is exactly the card, full bleed.
sizes="$(grep -o 'test page_\(width\|height\|top\|left\|bottom\): [0-9]*' "$T/log/error_log" | sort | uniq -c | tr -s ' ')"
# Five pages at 300 dpi (PNG, two PDFs of two), one at 600.
for want in "5 test page_width: 643" "5 test page_height: 1013" "1 test page_width: 1286" \
            "1 test page_height: 2026" "6 test page_top: 0" "6 test page_left: 0" "6 test page_bottom: 0"; do
  grep -qx " $want" <<<"$sizes" || fail "page geometry: expected '$want' in: $sizes"
done
if grep 'cupsWidth = ' "$T/log/error_log" | grep -qv 'cupsWidth = \(643\|1286\)$'; then
  fail "a raster width differs from the page"
fi

[ "$(field card-001 twoSided)" = false ] || fail "card-001 should be one-sided"
[ "$(field card-001 overlayFlags)" = 0 ] || fail "card-001 has an overlay"
[ ! -e "$P/card-001/front-black.png" ] || fail "card-001 has a black panel"
same card-001/front.png one-sided.png 12

[ "$(field card-002 twoSided)" = true ] || fail "card-002 should be two-sided"
same card-002/front.png two-sided-front.png 12
same card-002/back.png two-sided-back.png 12

[ "$(field card-003 twoSided)" = true ] || fail "card-003 should be two-sided"
[ "$(field card-003 overlayFlags)" = 3 ] || fail "card-003 lacks the default overlays"
[ -s "$P/card-003/front-black.png" ] && [ -s "$P/card-003/back-black.png" ] || fail "card-003 lacks black panels"
# A card turned the wrong way differs by about 78 here; default colours by far less.
same card-003/front.png two-sided-front.png 30
same card-003/back.png two-sided-back.png 30

[ "$(field card-004 twoSided)" = false ] || fail "card-004 should be one-sided"
same card-004/front.png one-sided.png 12

# What CUPS counted: one page_log line and one impression for the one-sided
# card, two for the two-sided one; the queue knows the ribbon.
# CUPS 2.4 writes one page_log line per job with the total of its PAGE: lines.
pages() { awk -v j="$1" '$1 == "card" && $3 == j { print $6, $7 }' "$T/log/page_log" | tr '\n' ';'; }
[ "$(pages 1)" = "total 1;" ] && [ "$(pages 2)" = "total 2;" ] || fail "page_log: $(cat "$T/log/page_log")"
cat >"$T/attrs.test" <<'TEST'
{
  NAME "attributes"
  OPERATION $op
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job
  ATTR name requesting-user-name $user
  ATTR keyword requested-attributes $what
  STATUS successful-ok
}
TEST
attr() {  # attr OPERATION QUEUE JOB ATTRIBUTE
  ipptool -tv -d op="$1" -d job="$3" -d what="$4" "ipp://$S/printers/$2" "$T/attrs.test" 2>/dev/null |
    sed -n "s/^ *$4 ([^)]*) = //p"
}
[ "$(attr Get-Job-Attributes card 1 job-impressions-completed)" = 1 ] ||
  fail "job 1 impressions: $(attr Get-Job-Attributes card 1 job-impressions-completed)"
[ "$(attr Get-Printer-Attributes card 0 marker-names)" = "YMCKO ribbon" ] ||
  fail "marker-names: $(attr Get-Printer-Attributes card 0 marker-names)"

# A card jams: the job is kept, the queue stops with the reason and the jam
# in words; once the queue is resumed the card prints, once.
add_queue jam --busy-polls 1 --jam-at 1
J="$T/jam"
# shellcheck disable=SC2086
id="$(lp -h "$S" -d jam $NEUTRAL "$REPO/samples/one-sided-portrait.png" | sed -n 's/^request id is \([^ ]*\) .*/\1/p')"
for _ in $(seq 300); do
  lpstat -h "$S" -p jam 2>/dev/null | grep -q disabled && break
  sleep 0.2
done
lpstat -h "$S" -p jam | grep -q disabled || fail "the jam did not stop the queue: $(lpstat -h "$S" -p jam)"
echo "  after the jam: $(lpstat -h "$S" -l -p jam | tr -s ' \n' ' ')"
lpstat -h "$S" -W completed -o jam | grep -q "^$id " && fail "the jammed job ended completed"
lpstat -h "$S" -o jam | grep -q "^$id " || fail "the jammed job is gone"
[ "$(attr Get-Printer-Attributes jam 0 printer-state-reasons | grep -c media-jam-error)" = 1 ] ||
  fail "printer-state-reasons: $(attr Get-Printer-Attributes jam 0 printer-state-reasons)"
grep -q "STATE: +media-jam-error" "$T/log/error_log" || fail "no jam reason in error_log"
grep -E "^E .*\[Job ${id##*-}\] Card jammed" "$T/log/error_log" || fail "no E line naming the jam in error_log"
[ -d "$J/jammed-001" ] && [ ! -e "$J/card-001" ] || fail "the jammed card: $(ls "$J")"
# Someone takes the jammed card out, then resumes the queue.
vp_control "$J" clear
cupsenable -h "$S" jam
wait_done "$id" jam
[ "$(find "$J" -maxdepth 1 -name 'card-*' | wc -l)" = 1 ] || fail "after resuming: $(ls "$J")"
[ -z "$(attr Get-Printer-Attributes jam 0 printer-state-reasons | grep -e media-jam-error)" ] ||
  fail "the jam reason stayed: $(attr Get-Printer-Attributes jam 0 printer-state-reasons)"
stop_printers

rm -rf "$T"
echo PASS
