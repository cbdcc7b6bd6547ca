#!/usr/bin/env bash
# everywhere_queue.sh APP VIRTUAL-PRINTER RASTERTOQEL IMAGETOQEL RASTERWRITE REPO
# CUPS as the app's client: a private cupsd makes a queue with
# "lpadmin -m everywhere" on the app and prints card-sized PDFs through it
# with no options, one- and two-sided. The same design through the PPD
# driver's queue is the reference: the decoded cards must match, so a
# design shrunk onto a bigger page cannot pass.
set -euo pipefail
APP="$1" VP="$2" RW="$5" REPO="$6"
FILTERS=("$3" "$4")
HERE="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../e2e_cups/private_cupsd.sh
. "$HERE/../e2e_cups/private_cupsd.sh"
command -v gs >/dev/null || { echo "SKIP: ghostscript is not installed"; exit 77; }
[ -x /usr/lib/cups/filter/pdftopdf ] || { echo "SKIP: cups-filters is not installed"; exit 77; }

app_pid=""
stop_all() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  cleanup
}
trap stop_all EXIT

start_cupsd
# The app on its own printer.
mkdir -p "$T/app" "$T/apphome"
chmod 755 "$T/app"
"$VP" socket --out "$T/app" --port-file "$T/app/port" --lifetime 600 >"$T/log/printer-app.log" 2>&1 &
vp_pids+=($!)
for _ in $(seq 100); do [ -s "$T/app/port" ] && break; sleep 0.1; done
APORT="$("$VP" free-port)"
HOME="$T/apphome" TMPDIR="$T/apphome" "$APP" server -o server-port="$APORT" -o server-options=no-tls \
  -o log-level=debug -o log-file="$T/log/app.log" >"$T/log/app.out" 2>&1 &
app_pid=$!
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$APORT") 2>/dev/null && break; sleep 0.1; done
HOME="$T/apphome" TMPDIR="$T/apphome" "$APP" add -d card -v "socket://127.0.0.1:$(cat "$T/app/port")" -m zelvo_card ||
  fail "the app refused the printer"
sleep 2

"$LPADMIN" -h "$S" -p every -E -v "ipp://127.0.0.1:$APORT/ipp/print/card" -m everywhere ||
  fail "lpadmin -m everywhere failed"
ppd="$T/etc/ppd/every.ppd"
for _ in $(seq 50); do [ -s "$ppd" ] && break; sleep 0.1; done
default="$(sed -n 's/^\*DefaultPageSize: *//p' "$ppd")"
grep -q "^\*PageSize $default[/:]" "$ppd" || fail "*DefaultPageSize $default names no offered size"
echo "  everywhere PPD: default page size $default"

# job QUEUE FILE OPTIONS...: prints and waits.
print() {
  local q="$1" file="$2" id
  shift 2
  id="$(lp -h "$S" -d "$q" "$@" "$file" | sed -n 's/^request id is \([^ ]*\) .*/\1/p')"
  [ -n "$id" ] || fail "lp refused $file on $q"
  wait_done "$id" "$q"
}
print every "$REPO/samples/two-sided.pdf" -o page-ranges=1
print every "$REPO/samples/two-sided.pdf" -o sides=two-sided-long-edge
print card "$REPO/samples/two-sided.pdf" -o page-ranges=1
print card "$REPO/samples/two-sided.pdf" -o sides=two-sided-long-edge

# While a card prints, pictures sent to the app wait in its queue, and a
# raster job is answered server-error-busy (libpappl 1.3.1 takes raster
# only while the request is open).
convert "$REPO/samples/one-sided-portrait.png" -quality 90 "$T/design.jpg"
submit_jpeg() {
  ipptool -t -f "$T/design.jpg" -d SIDES=one-sided "ipp://127.0.0.1:$APORT/ipp/print/card" \
    "$HERE/print-card.test" 2>/dev/null | grep -o 'job-id (integer) = [0-9]*' | tail -1 | cut -d' ' -f4 || true
}
j1="$(submit_jpeg)" j2="$(submit_jpeg)"
[ -n "$j1" ] && [ -n "$j2" ] || fail "a JPEG job sent while another prints was refused"
"$RW" --pwg --colorspace 19 --page-size-name om_card_54.45x85.78mm "$T/card.pwg" "$REPO/samples/one-sided-portrait.png" ||
  fail "rasterwrite failed"
# The raster goes once the first card prints: a printer that has not yet
# started the queued job takes raster at once.
for _ in $(seq 60); do
  ipptool -T 5 -tv -d JOB="$j1" "ipp://127.0.0.1:$APORT/ipp/print/card" "$HERE/job-state.test" 2>/dev/null |
    grep -q 'job-state (enum) = processing' && break
  sleep 0.2
done
r="$(ipptool -tv -f "$T/card.pwg" "ipp://127.0.0.1:$APORT/ipp/print/card" "$HERE/raster-job.test" 2>&1 || true)"
grep -q 'status-code = server-error-busy' <<<"$r" || fail "raster while a card prints: $(grep status-code <<<"$r")"
for j in "$j1" "$j2"; do
  state=""
  for _ in $(seq 120); do
    state="$(ipptool -T 5 -tv -d JOB="$j" "ipp://127.0.0.1:$APORT/ipp/print/card" "$HERE/job-state.test" 2>/dev/null |
      grep -o 'job-state (enum) = [a-z-]*' | tail -1 | cut -d' ' -f4)"
    case "$state" in completed|aborted|canceled) break ;; esac
    sleep 0.5
  done
  [ "$state" = completed ] || fail "queued JPEG job $j ended '$state'"
done
echo "  two JPEG jobs queued behind a card; raster meanwhile answered server-error-busy"
stop_printers

same() {  # same APP-CARD REF-CARD MAX-MEAN
  local r
  r="$("$VP" compare "$T/app/$1" "$T/card/$2" "$3")" || fail "app $1 does not match the PPD queue's $2: $r"
  echo "  app $1 vs PPD queue $2: $r"
}
[ -e "$T/app/card-004" ] && [ ! -e "$T/app/card-005" ] || fail "the app's printer did not get four cards"
grep -q '"twoSided": false' "$T/app/card-001/card.json" || fail "card 1 should be one-sided"
grep -q '"twoSided": true' "$T/app/card-002/card.json" || fail "card 2 should be two-sided"
same card-001/front.png card-001/front.png 6
same card-002/front.png card-002/front.png 6
same card-002/back.png card-002/back.png 6
echo PASS
