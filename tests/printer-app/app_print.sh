#!/usr/bin/env bash
# app_print.sh APP VIRTUAL-PRINTER RASTERWRITE REPO [PICTURES]
# Cards through a private printer application into virtual printers in
# socket mode: a PNG, a JPEG and a two-sided PWG raster job on one queue,
# while a second queue's printer jams. Checks what the printers decoded.
set -euo pipefail
APP="$1" VP="$2" RW="$3" REPO="$4" PICTURES="${5:-}"
HERE="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=app_env.sh
. "$HERE/app_env.sh"
command -v convert >/dev/null || { echo "SKIP: convert (imagemagick) is not installed"; exit 77; }

start_printer card
# The jam comes with the first status poll after the card was sent.
# Cleared, it reports "Ribbon Near End" in place of the job state from then
# on: a printer that prints, which the waiting job must not wait out.
start_printer jammed --fault '$PJS:error=12@2' $(for n in $(seq 4 40); do printf -- "--fault \$PJS:error=35@%d " "$n"; done)
start_printer spare
# Busy at the first status query, then "Ribbon Near End" where the job
# state should be: the link waits, and the card is printed all the same.
start_printer worn --fault '$PJS:busy@1' --fault '$PJS:error=35@3'
# A printer that never reports its job done.
start_printer stuck --stuck
start_app
add_printer jammed
add_printer spare

# The printing defaults page names the card options and their choices in
# the browser's language, numbers with their range.
for words in 'en|Brightness (0–100)|Saturation (-100 to 100)|As Loaded (YMCKO)|All but the Chip' \
  'ko|밝기 (0~100)|장착된 리본 (YMCKO)|칩 영역 제외|인쇄 기본값|변경 사항 저장'; do
  IFS='|' read -r -a want <<<"$words"
  html="$(web_page /card/printing "${want[0]}")"
  for w in "${want[@]:1}"; do
    [[ "$html" == *"$w"* ]] || fail "the ${want[0]} defaults page lacks '$w'"
  done
  [[ "$html" != *card-brightness:* ]] || fail "the ${want[0]} defaults page shows an attribute name"
done
add_printer worn
add_printer stuck

D="$T/docs"
mkdir -p "$D"
make_pictures "$D" "$REPO/samples"
cp "$REPO/samples/one-sided-portrait.png" "$D/portrait.png"
convert "$REPO/samples/one-sided.png" -quality 95 "$D/landscape.jpg"
"$RW" --pwg --colorspace 19 --duplex --page-size-name om_card_54.45x85.78mm "$D/two-sided.pwg" \
  "$REPO/samples/two-sided-front.png" "$REPO/samples/two-sided-back.png" || fail "rasterwrite failed"

# submit QUEUE FILE TEST [ipptool args...]: the new job's id (empty when
# the document was refused).
submit() {
  local queue="$1" file="$2" test="$3"
  shift 3
  ipptool -t "$@" -f "$file" "ipp://localhost:$PORT/ipp/print/$queue" "$HERE/$test" 2>/dev/null |
    grep -o 'job-id (integer) = [0-9]*' | tail -1 | cut -d' ' -f4 || true
}
# print QUEUE FILE SIDES: the job's final state.
print() {
  local id
  id="$(submit "$1" "$2" print-card.test -d SIDES="$3")"
  [ -n "$id" ] || { echo refused; return; }
  wait_job "$1" "$id"
}

# Three queues at the same time, each on its own link: good cards, a
# printer that jams, and damaged documents.
print jammed "$D/portrait.png" one-sided >"$T/state-jammed" &
jam_job=$!
print worn "$D/portrait.png" one-sided >"$T/state-worn" &
worn_job=$!
(
  [ "$(print card "$D/portrait.png" one-sided)" = completed ] || fail "PNG job did not complete"
  [ "$(print card "$D/color.jpg" one-sided)" = completed ] || fail "JPEG job did not complete"
  [ "$(print card "$D/two-sided.pwg" two-sided-long-edge)" = completed ] || fail "PWG raster job did not complete"
  # A landscape design, as design programs save cards: it must print
  # upright although the job asks for portrait (the printer's default).
  if [ "$PICTURES" = pictures ]; then
    [ "$(print card "$D/landscape.jpg" one-sided)" = completed ] || fail "landscape JPEG job did not complete"
  fi
) &
good_jobs=$!

# A job canceled while the link polls a printer that never finishes ends
# at once as canceled, and the printer is told to cancel its job.
(
  id="$(submit stuck "$D/portrait.png" print-card.test -d SIDES=one-sided)"
  for _ in $(seq 100); do grep -q '"\$PTS"' "$T/stuck/traffic.json" 2>/dev/null && break; sleep 0.2; done
  sleep 2
  ipptool -t -d JOB="$id" "ipp://localhost:$PORT/ipp/print/stuck" "$HERE/cancel-job.test" >/dev/null ||
    fail "Cancel-Job refused"
  [ "$(wait_job stuck "$id")" = canceled ] || fail "the canceled job did not end as canceled"
  grep -q '"code": "\$CPJ"' "$T/stuck/traffic.json" || fail "the printer was not told to cancel"
) &
cancel_job=$!

# Damaged documents: each is refused or ends as a job that did not
# complete, and the server lives on. PAPPL reads a raster stream while the
# request is open, so a cut stream ends when the client gives up (-T).
head -c 9000 "$D/two-sided.pwg" >"$D/cut.pwg"
head -c 3000 "$D/portrait.png" >"$D/cut.png"
head -c 5000 "$D/color.jpg" >"$D/cut.jpg"
# A raster header that claims a page of a million dots square.
cp "$D/two-sided.pwg" "$D/huge.pwg"
printf '\x00\x0f\x42\x40\x00\x0f\x42\x40' | dd of="$D/huge.pwg" bs=1 seek=376 conv=notrunc status=none
bad_docs=(cut.pwg huge.pwg)
# Damaged pictures need the app's own picture filter: PAPPL 1.3.1's PNG
# path spins on a cut file ("PNG: Read Error" for every row).
[ "$PICTURES" != pictures ] || bad_docs+=(cut.png cut.jpg)
for bad in "${bad_docs[@]}"; do
  id="$(submit spare "$D/$bad" bad-input.test -T 5)"
  state=refused
  [ -z "$id" ] || state="$(wait_job spare "$id")"
  kill -0 "$app_pid" 2>/dev/null || fail "the server died on $bad"
  case "$state" in refused|aborted|canceled) ;; *) fail "damaged $bad ended '$state'" ;; esac
  echo "  $bad: $state"
done
[ ! -e "$T/spare/card-001" ] || fail "a damaged document printed a card"

wait "$good_jobs" || exit 1
wait "$cancel_job" || exit 1
wait "$jam_job"
state="$(cat "$T/state-jammed")"
# The jam is seen after the card went out: the job waits until the printer
# answers without it, and its card counter says the card came out, so the
# job completes without sending it again.
[ "$state" = completed ] || fail "jammed job ended '$state'"
[ "$(ls -d "$T/jammed"/card-* | wc -l)" = 1 ] || fail "the jammed printer printed the card again"
grep -qs "Card jammed" "$T"/app.log* || fail "the jam was not reported"
wait "$worn_job"
[ "$(cat "$T/state-worn")" = completed ] || fail "the job on the worn ribbon ended '$(cat "$T/state-worn")'"

# Subcommands without -u reach this instance through its control socket
# below HOME, never the instances other tests run at the same time.
[ "$(HOME="$T" TMPDIR="$T" "$APP" printers | sort | tr '\n' ' ')" = "card jammed spare stuck worn " ] ||
  fail "the control socket reaches another instance: $(HOME="$T" "$APP" printers | tr '\n' ' ')"

attr() {  # attr QUEUE NAME: the printer attribute's value
  ipptool -tv "ipp://localhost:$PORT/ipp/print/$1" get-printer-attributes.test 2>/dev/null |
    grep -m1 " $2 (" | sed 's/^[^=]*= //'
}
reasons="$(attr jammed printer-state-reasons)"
[[ "$reasons" == *marker-supply-low* && "$reasons" != *media-jam* ]] || fail "jammed printer, cleared: $reasons"
[[ "$(attr card printer-state-reasons)" == none ]] || fail "card queue reasons: $(attr card printer-state-reasons)"
[[ "$(attr worn printer-state-reasons)" == *marker-supply-low* ]] ||
  fail "no marker-supply-low: $(attr worn printer-state-reasons)"
[[ "$(attr card marker-names)" == *"YMCKO ribbon"* ]] || fail "no ribbon in marker-names: $(attr card marker-names)"

P="$T/card"
codes() { grep "\"endpoint\": \"$1\"" "$P/traffic.json" | grep -o '"code": "[^"]*"' | cut -d'"' -f4 | tr '\n' ' '; }
field() { grep -o "\"$2\": [a-z0-9]*" "$P/$1/card.json" | cut -d' ' -f2; }
same() {  # same PRINTED ORIGINAL MAX-MEAN
  local r
  r="$("$VP" compare "$P/$1" "$REPO/samples/$2" "$3")" || fail "$1 does not match $2: $r"
  echo "  $1 vs $2: $r"
}
cards=3
[ "$PICTURES" != pictures ] || cards=4
# Connections of the app's ribbon queries between jobs ("!CRS !CRC") are
# not jobs.
jobs=()
for e in $(grep -o '"endpoint": "[^"]*"' "$P/traffic.json" | cut -d'"' -f4 | uniq); do
  [[ "$(codes "$e")" =~ ^('!CRS !CRC ')+$ ]] || jobs+=("$e")
done
[ "${#jobs[@]}" -eq "$cards" ] || fail "expected $cards jobs on the printer: ${jobs[*]}"
n=0
for j in "${jobs[@]}"; do
  n=$((n + 1))
  # One "$PTS" per card between the filter's checks and its status polls.
  # The card counter is read at the check and at the end.
  [[ "$(codes $j)" =~ ^'$PJS !GVT !CRS !GPC $PTS '('$PJS ')+'!GPC '$ ]] || fail "$j traffic: $(codes $j)"
  [ "$(field card-00$n ok)" = true ] || fail "card-00$n malformed"
done
[ ! -e "$P/card-00$((cards + 1))" ] || fail "more cards than jobs"
[ "$(field card-001 twoSided)" = false ] || fail "card-001 should be one-sided"
same card-001/front.png one-sided.png 12
same card-002/front.png one-sided.png 12
[ "$(field card-003 twoSided)" = true ] || fail "card-003 should be two-sided"
same card-003/front.png two-sided-front.png 12
same card-003/back.png two-sided-back.png 12
[ "$PICTURES" != pictures ] || same card-004/front.png one-sided.png 12
# job_codes PRINTER: the codes of its job connections, without the app's
# ribbon queries.
job_codes() {
  local e c all=""
  for e in $(grep -o '"endpoint": "[^"]*"' "$T/$1/traffic.json" | cut -d'"' -f4 | uniq); do
    c="$(grep "\"endpoint\": \"$e\"" "$T/$1/traffic.json" | grep -o '"code": "[^"]*"' | cut -d'"' -f4 | tr '\n' ' ')"
    [[ "$c" =~ ^('!CRS !CRC ')+$ ]] || all+="$c"
  done
  echo "$all"
}
[[ "$(job_codes worn)" =~ ^'$PJS $PJS !GVT !CRS !GPC $PTS $PJS !GPC '$ ]] ||
  fail "worn printer traffic"
[ "$(grep -o '"ok": [a-z]*' "$T/worn/card-001/card.json" | cut -d' ' -f2)" = true ] || fail "worn printer's card malformed"
# The jammed printer got its card, then the counter read when the jam
# showed (which card it spoilt), the cancel and the status query; its error
# is left for someone to clear.
[[ "$(job_codes jammed)" == *'$PTS $PJS !GPC $CPJ !CSS'* && "$(job_codes jammed)" != *'!RCE'* ]] ||
  fail "jammed printer traffic: $(job_codes jammed)"

cleanup
rm -rf "$T"
echo PASS
