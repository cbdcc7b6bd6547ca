#!/usr/bin/env bash
# app_ops.sh APP VIRTUAL-PRINTER REPO
# What an operator meets: identify and the test page from the web page,
# the ribbon with its count, the card size and Korean in the pages (over
# HTTP), location and 2-sided default kept across a restart, and SIGTERM
# ending the server within seconds while a job waits on a printer that
# never finishes.
set -euo pipefail
APP="$1" VP="$2" REPO="$3"
HERE="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=app_env.sh
. "$HERE/app_env.sh"
command -v curl >/dev/null || { echo "SKIP: curl is not installed"; exit 77; }

start_printer card
start_printer stuck --stuck
start_app
add_printer stuck
W="http://localhost:$PORT"

# post PATH FIELDS...: a web form as the browser sends it (session token
# from the page, cookies kept); prints the page's banner.
post() {
  local path="$1" session
  shift
  session="$(curl -s -c "$T/cookies" -b "$T/cookies" "$W$path" | grep -o 'name="session" value="[^"]*"' | head -1 |
    cut -d'"' -f4)"
  local args=(--data-urlencode "session=$session")
  local f
  for f in "$@"; do args+=(--data-urlencode "$f"); done
  curl -s -c "$T/cookies" -b "$T/cookies" "${args[@]}" "$W$path" | grep -o '<div class="banner">[^<]*' | cut -d'>' -f2
}
codes() { grep -o '"code": "[^"]*"' "$T/$1/traffic.json" | cut -d'"' -f4 | tr '\n' ' '; }

# Identify from the page and over IPP: a buzzer command each, nothing
# else but the ribbon queries.
[ "$(post /card/ action=identify-printer)" = "Printer identified." ] || fail "identify refused"
ipptool -T 10 -t -d OP=Identify-Printer "ipp://localhost:$PORT/ipp/print/card" "$HERE/printer-op.test" >/dev/null ||
  fail "Identify-Printer over IPP refused on an idle printer"
for _ in $(seq 50); do [[ "$(codes card)" == *'!RBZ'* ]] && break; sleep 0.2; done
[[ "$(codes card)" == *'!RBZ'* ]] || fail "no buzzer command: $(codes card)"
grep -q '"code": "!RBZ"' "$T/card/traffic.json" || fail "no !RBZ in the printer's record"

# The test page is a sample card through the card path.
[ "$(post /card/ action=print-test-page)" = "Test page printed." ] || fail "test page refused"
for _ in $(seq 150); do [ -e "$T/card/card-001/card.json" ] && break; sleep 0.2; done
[ -e "$T/card/card-001/card.json" ] || fail "the test page printed no card"
grep -q '"ok": true' "$T/card/card-001/card.json" || fail "the test card is malformed"
echo "  identify and test page: $(codes card)"

# The ribbon with its count (no capacity per ribbon is known: no level).
# PAPPL asks the driver for its status with Get-Printer-Attributes.
for _ in $(seq 60); do
  ipptool -T 5 "$PRINTER_URI" get-printer-attributes.test >/dev/null 2>&1 || true
  curl -s "$W/card/supplies" | grep -q '<td>180</td>' && break
  sleep 1
done
supplies="$(curl -s "$W/card/supplies")"
grep -q '<tr><td>YMCKO ribbon</td><td>Unknown</td><td>180</td></tr>' <<<"$supplies" ||
  fail "no ribbon count on the supplies page"

# Words: the card size by its name, Korean for a Korean browser.
curl -s "$W/card/media" | grep 'CR80 ID card (54 x 86 mm)' >/dev/null || fail "the card size is not named"
ko="$(curl -s -H 'Accept-Language: ko-KR,ko;q=0.9' "$W/card/")"
for word in '용지' '인쇄 기본값' '테스트 페이지 인쇄' '프린터 확인' '위치'; do
  grep -q "$word" <<<"$ko" || fail "no '$word' on the Korean page"
done
curl -s -H 'Accept-Language: ko' "$W/card/media" | grep 'CR80 ID 카드' >/dev/null || fail "no Korean card size"
echo "  labels: card size named, Korean pages"

# Location and 2-sided default from the web pages, kept across a restart.
[ "$(post /card/config dns_sd_name=card 'location=Front desk' geo_location_lat=37.5665 geo_location_lon=126.978)" = \
  "Changes saved." ] || fail "configuration refused"
[ "$(post /card/printing sides=two-sided-long-edge)" = "Changes saved." ] || fail "printing defaults refused"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
HOME="$T" TMPDIR="$T" "$APP" server -o server-port="$PORT" -o server-options=no-tls -o log-level=debug \
  -o log-file="$T/app.log" >>"$T/server.out" 2>&1 &
app_pid=$!
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break; sleep 0.1; done
sleep 1
attrs="$(ipptool -tv "$PRINTER_URI" get-printer-attributes.test 2>/dev/null)"
grep -q 'printer-location (textWithoutLanguage) = Front desk' <<<"$attrs" || fail "location lost: $(grep location <<<"$attrs")"
grep -q 'printer-geo-location (uri) = geo:37.5665,126.978' <<<"$attrs" || fail "geo-location lost"
grep -q 'sides-default (keyword) = two-sided-long-edge' <<<"$attrs" || fail "sides-default lost"
echo "  location, geo-location and 2-sided default kept"

# SIGTERM while a job polls a printer that never reports it done.
submit() {
  ipptool -t -f "$2" -d SIDES=one-sided "ipp://localhost:$PORT/ipp/print/$1" "$HERE/print-card.test" 2>/dev/null |
    grep -o 'job-id (integer) = [0-9]*' | tail -1 | cut -d' ' -f4 || true
}
make_pictures "$T" "$REPO/samples"
[ -n "$(submit stuck "$T/color.jpg")" ] || fail "the stuck printer's job was refused"
for _ in $(seq 100); do [[ "$(codes stuck)" == *'$PTS $PJS'* ]] && break; sleep 0.2; done
[[ "$(codes stuck)" == *'$PTS $PJS'* ]] || fail "the stuck job never reached its polling"
# Identify never reaches a printer whose link a job holds, and the page
# says so.
banner="$(post /stuck/ action=identify-printer)"
[ "$banner" = "Not identified: a job is using the printer." ] || fail "identify during a job said: $banner"
sleep 1
[[ "$(codes stuck)" != *'!RBZ'* ]] || fail "identify interrupted a job: $(codes stuck)"
grep -q 'Not identified: a job is using the printer' "$T/app.log" || fail "no word of the skipped identify"
# Over IPP too: the client hears busy, not success.
r="$(ipptool -T 10 -tv -d OP=Identify-Printer "ipp://localhost:$PORT/ipp/print/stuck" "$HERE/printer-op.test" 2>&1 || true)"
grep -q 'status-code = server-error-busy' <<<"$r" || fail "Identify-Printer during a job: $(grep status-code <<<"$r")"
# The job list shows what the job is doing.
message="$(curl -s "$W/stuck/" | grep -o '<tr><td>[0-9]*</td>.*' | head -1)"
grep -q '<br>[A-Z]' <<<"$message" || fail "no job message in the job list: $message"
echo "  job list: $(sed 's/<[^>]*>/ /g' <<<"$message" | tr -s ' ')"
t0=$(date +%s%N)
kill -TERM "$app_pid"
for _ in $(seq 300); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.05; done
kill -0 "$app_pid" 2>/dev/null && fail "the server still runs 15 s after SIGTERM"
took=$((($(date +%s%N) - t0) / 1000000))
app_pid=""
echo "  identify skipped while a job holds the link; SIGTERM under a stuck job: the server ended after $took ms"

cleanup
rm -rf "$T"
echo PASS
