#!/usr/bin/env bash
# snapshot.sh BUILD-DIR OUT-DIR [REPO]
# What the filters and the printer application send for a fixed set of
# jobs, with everything that depends on the clock masked, so that two
# builds can be compared byte for byte (diff -r OUT-A OUT-B) around a
# change that must not alter any card: the frames (traffic, each card's
# JPEG panels and decoded pictures), the filter's log, its dumps, and the
# app's cards.
set -euo pipefail
BUILD="$(realpath "$1")" OUT="$2" REPO="$(realpath "${3:-$(dirname "$0")/..}")"
VP="$BUILD/tools/virtual-printer/virtual-printer"
RW="$BUILD/tools/rasterwrite/rasterwrite"
FILTER="$BUILD/filter/rastertoqel"
APP="$BUILD/printer-app/zelvo-printer-app"
S="$REPO/samples"
export PPD="$REPO/ppd/zelvo-card.ppd"
rm -rf "$OUT"
mkdir -p "$OUT"
OUT="$(realpath "$OUT")"
W="$(mktemp -d "${TMPDIR:-/tmp}/snapshot.XXXXXX")"
trap 'rm -rf "$W"' EXIT

# Keeps what does not depend on when it ran.
keep() {  # keep FROM TO
  local from="$1" to="$2"
  mkdir -p "$to"
  if [ -f "$from/traffic.json" ]; then
    sed -E 's/"t_ms": [0-9]+/"t_ms": T/' "$from/traffic.json" >"$to/traffic.json"
  fi
  if [ -f "$from/filter-stderr.log" ]; then
    # Times, process ids, temporary names and waited seconds vary by run.
    sed -E -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2}[ T][0-9:.]+/TIME/g' -e 's/\[[0-9]{2}:[0-9]{2}:[0-9]{2}[.0-9]*\]/[TIME]/g' \
      -e "s#$W#W#g" -e 's/\(pid [0-9]+\)/(pid P)/g' -e 's/1[0-9]{9}/EPOCH/g' "$from/filter-stderr.log" >"$to/filter.log"
  fi
  local card
  for card in "$from"/card-*; do
    [ -d "$card" ] || continue
    cp -r "$card" "$to/"
  done
}

# filter_case NAME OPTIONS VIRTUAL-PRINTER-OPTIONS... : the raster in $W/NAME.ras.
filter_case() {
  local name="$1" options="$2" rc=0
  shift 2
  mkdir -p "$W/$name.dumps"
  ZELVO_DUMP_DIR="$W/$name.dumps" "$VP" run --out "$W/$name" --input "$W/$name.ras" --timeout 120 "$@" \
    -- "$FILTER" 7 tester "$name" 1 "$options" || rc=$?
  keep "$W/$name" "$OUT/filter/$name"
  echo "$rc" >"$OUT/filter/$name/exit"
  if [ -n "$(ls -A "$W/$name.dumps")" ]; then
    (cd "$W/$name.dumps" && find . -type f | sort | xargs sha256sum) | sed -E 's/1[0-9]{9}/EPOCH/g' >"$OUT/filter/$name/dumps.sha256"
  fi
}

"$RW" "$W/one_sided.ras" "$S/one-sided.png"
filter_case one_sided ""
"$RW" --duplex "$W/two_sided.ras" "$S/two-sided-front.png" "$S/two-sided-back.png"
filter_case two_sided "" --busy-polls 2
"$RW" --resolution 300 "$W/photo300.ras" "$S/one-sided-portrait.png"
filter_case photo300 "CardBlackExtraction=Use CardBrightness=60"
"$RW" --resolution 600 "$W/photo600.ras" "$S/one-sided-portrait.png"
filter_case photo600 "CardBlackExtraction=Use CardSharpening=5"
"$RW" "$W/k_iso.ras" "$S/one-sided.png"
filter_case k_iso "CardRibbon=K CardFOverlay=ISO" --ribbon 4
"$RW" --duplex --colorspace cmyk "$W/cmyk_two.ras" "$S/two-sided-front.png" "$S/two-sided-back.png"
filter_case cmyk_two "CardBOverlay=None"
"$RW" --duplex "$W/lone_front.ras" "$S/one-sided.png"
filter_case lone_front ""
"$RW" "$W/two_cards.ras" "$S/one-sided.png" "$S/two-sided-front.png"
filter_case two_cards "CardMono=High CardHigh=Normal"
"$RW" "$W/full.ras" "$S/one-sided.png"
head -c 40000 "$W/full.ras" >"$W/cut_short.ras"
filter_case cut_short ""
"$RW" "$W/dumps_on.ras" "$S/one-sided.png"
filter_case dumps_on "CardBlackCheck=Check"

# The app: a PNG, a landscape JPEG and a two-sided PWG raster job.
[ -x "$APP" ] || { echo "snapshot: no app in $BUILD"; exit 0; }
VP="$VP" APP="$APP" . "$REPO/tests/printer-app/app_env.sh"
start_printer card --busy-polls 1
start_app
convert "$S/one-sided.png" -quality 92 "$T/landscape.jpg"
"$RW" --pwg --colorspace 19 --duplex "$T/two.pwg" "$S/two-sided-front.png" "$S/two-sided-back.png"
for job in "$S/one-sided-portrait.png one-sided" "$T/landscape.jpg one-sided" "$T/two.pwg two-sided-long-edge"; do
  set -- $job
  id="$(ipptool -t -f "$1" -d SIDES="$2" "$PRINTER_URI" "$REPO/tests/printer-app/print-card.test" |
    grep -o 'job-id (integer) = [0-9]*' | cut -d' ' -f4 || true)"
  [ -n "$id" ] || fail "snapshot: $1 was not taken"
  wait_job card "$id" >/dev/null
done
cleanup
for card in "$T/card"/card-*; do
  [ -d "$card" ] || continue
  mkdir -p "$OUT/app"
  cp -r "$card" "$OUT/app/"
done
sed -E 's/"t_ms": [0-9]+/"t_ms": T/' "$T/card/traffic.json" | grep -o '"code": "\$PTS"[^}]*' >"$OUT/app/pts.txt" || true
(cd "$OUT" && find . -type f ! -name SUMS | sort | xargs sha256sum) >"$OUT/SUMS"
echo "snapshot: $(wc -l <"$OUT/SUMS") files in $OUT"
