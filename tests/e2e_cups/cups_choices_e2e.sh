#!/usr/bin/env bash
# cups_choices_e2e.sh VIRTUAL-PRINTER RASTERTOQEL IMAGETOQEL PICTURE-TOOL REPO
# What the print dialog offers is what comes out: jobs through a private
# cupsd into the virtual printer, each card decoded and compared.
set -euo pipefail
VP="$1" PT="$4" REPO="$5"
FILTERS=("$2" "$3")
# shellcheck source=private_cupsd.sh
. "$(dirname "$0")/private_cupsd.sh"
start_cupsd --busy-polls 0

NEUTRAL=(-o CardBrightness=50 -o CardContrast=50 -o CardRed=50 -o CardGreen=50 -o CardBlue=50
  -o CardGamma=100 -o CardSaturate=0 -o CardSharpening=-3 -o CardFOverlay=None -o CardBOverlay=None)
# Every PPD option with its default, as a dialog that sends all would.
mapfile -t DEFAULTS < <(lpoptions -h "$S" -p card -l |
  sed -n 's/^\([A-Za-z]*\)\/.*\*\([^ ]*\).*$/-o\n\1=\2/p')
[ "${#DEFAULTS[@]}" -gt 30 ] || fail "lpoptions listed too few defaults: ${DEFAULTS[*]}"

"$PT" jpeg "$REPO/samples/two-sided-front.png" "$T/progressive.jpg" progressive || fail "picture-tool"

# Queue "card" has a colour ribbon; queue "black" a black ribbon, where a
# job without options must follow the loaded ribbon as "As Loaded" says.
# Each queue prints its jobs in order (card-001 ...); the queues run side
# by side.
add_queue black --busy-polls 0 --ribbon 53
submit card "$REPO/samples/two-sided-front.png" "${NEUTRAL[@]}"
submit card "$REPO/samples/two-sided-landscape.pdf" "${NEUTRAL[@]}" -o page-ranges=1
submit card "$T/progressive.jpg" "${NEUTRAL[@]}"
submit card "$REPO/samples/two-sided-front.png" "${NEUTRAL[@]}" -o print-color-mode=monochrome
submit card "$REPO/samples/two-sided-landscape.pdf" "${NEUTRAL[@]}" -o sides=two-sided-long-edge
submit card "$REPO/samples/two-sided-landscape.pdf" "${NEUTRAL[@]}" -o sides=two-sided-short-edge
submit black "$REPO/samples/two-sided.pdf" -o page-ranges=1
submit black "$REPO/samples/two-sided.pdf" -o page-ranges=1 "${DEFAULTS[@]}"
submit black "$REPO/samples/two-sided-front.png" -o print-color-mode=monochrome
submit black "$REPO/samples/two-sided-landscape.pdf" -o sides=two-sided-long-edge -o ColorModel=CMYK
t0=$(date +%s)
wait_submitted
echo "ten jobs on two queues in $(($(date +%s) - t0)) s"
stop_printers
B="$T/black"

field() { grep -o "\"$2\": [a-z0-9]*" "$T/$1/card.json" | cut -d' ' -f2; }
same() {  # same PRINTED ORIGINAL MAX-MEAN
  local r
  r="$("$VP" compare "$1" "$2" "$3")" || fail "$1 does not match $2: $r"
  echo "  ${1#"$P"/} vs ${2##*/}: $r"
}
[ -e "$P/card-006" ] && [ ! -e "$P/card-007" ] || fail "expected six colour cards: $(ls "$P")"
[ -e "$B/card-004" ] && [ ! -e "$B/card-005" ] || fail "expected four black-ribbon cards: $(ls "$B")"
for c in "$P"/card-* "$B"/card-*; do
  [ "$(grep -o '"ok": [a-z]*' "$c/card.json")" = '"ok": true' ] || fail "$c malformed: $(cat "$c/card.json")"
done

# A landscape picture prints as the same design saved as a landscape PDF.
same "$P/card-001/front.png" "$P/card-002/front.png" 6
same "$P/card-001/front.png" "$REPO/samples/two-sided-front.png" 6
# A progressive JPEG prints.
same "$P/card-003/front.png" "$REPO/samples/two-sided-front.png" 8
# Monochrome on a colour ribbon: the colour panel carries no colour. On a
# black ribbon it changes nothing: the picture's colours reach the panel.
"$PT" colourless "$P/card-004/front-colour.png" 2 || fail "monochrome card has colour"
! "$PT" colourless "$B/card-003/front-colour.png" 2 >/dev/null || fail "black ribbon card was turned grey"
[ "$(field black/card-003 ribbon)" = 4 ] || fail "black ribbon card not on the K ribbon"
# Two-sided: the short-edge back is the long-edge back turned a half turn.
[ "$(field card/card-005 twoSided)" = true ] && [ "$(field card/card-006 twoSided)" = true ] || fail "duplex cards"
same "$P/card-006/front.png" "$P/card-005/front.png" 1
"$PT" turn "$P/card-005/back.png" "$T/long-back-turned.png"
same "$P/card-006/back.png" "$T/long-back-turned.png" 1
same "$P/card-005/back.png" "$REPO/samples/two-sided-back.png" 8
# CMYK two-sided: one two-sided card.
[ "$(field black/card-004 twoSided)" = true ] || fail "CMYK two-sided is not one two-sided card"
# No options print exactly like every default named, on the loaded ribbon.
[ "$(field black/card-001 ribbon)" = 4 ] || fail "no options did not follow the loaded black ribbon"
for f in "$B"/card-001/*.jpg; do
  cmp -s "$f" "$B/card-002/${f##*/}" || fail "no options and all defaults differ in ${f##*/}"
done
cmp -s "$B/card-001/card.json" "$B/card-002/card.json" || fail "no options and all defaults differ in their blocks"
[ "$(grep -c "Started filter.*imagetoqel" "$T/log/error_log")" = 4 ] || fail "pictures did not go to imagetoqel"

rm -rf "$T"
echo PASS
