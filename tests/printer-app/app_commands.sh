#!/usr/bin/env bash
# app_commands.sh APP VIRTUAL-PRINTER REPO
# The command line and the pages while the server runs: "submit -n 2"
# prints two cards, a printer added in this run can be deleted, "drivers"
# answers; Supplies names the ribbon and its unknown level in the page's
# language; the job list's columns in Korean; the icon is the app's own;
# a printer switched off while idle shows offline, and clears when on.
set -euo pipefail
APP="$1" VP="$2" REPO="$3"
HERE="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=app_env.sh
. "$HERE/app_env.sh"

start_printer card
start_app
app() { HOME="$T" TMPDIR="$T" "$APP" "$@"; }

# submit -n 2: two cards of the one design.
job="$(app submit -d card -n 2 "$REPO/samples/one-sided-portrait.png")" || fail "submit -n 2 refused"
[ "$(wait_job card "${job##*-}")" = completed ] || fail "the job of two copies did not complete"
[ -e "$T/card/card-002" ] && [ ! -e "$T/card/card-003" ] || fail "submit -n 2 did not print two cards"
echo "  submit -n 2: two cards"

# A printer added and deleted in the same run; drivers while serving.
start_printer extra
add_printer extra
app delete -d extra 2>"$T/delete.err" || fail "delete of a printer added in this run: $(cat "$T/delete.err")"
app printers | grep -qx extra && fail "the deleted printer is still listed"
app delete -d nosuch 2>/dev/null && fail "delete of an unknown printer succeeded"
[ "$(app drivers)" = 'zelvo_card "Zelvo QEL Card Printer" ""' ] || fail "drivers while serving: $(app drivers 2>&1)"
echo "  delete after add, drivers while serving"

# Supplies in both languages: the ribbon named, its level unknown, the count.
for _ in $(seq 60); do
  ipptool -T 5 "$PRINTER_URI" get-printer-attributes.test >/dev/null 2>&1 || true
  web_page /card/supplies en | grep -q '<td>180</td>' && break
  sleep 1
done
en="$(web_page /card/supplies en)" ko="$(web_page /card/supplies ko)"
grep -q '<tr><td>YMCKO ribbon</td><td>Unknown</td><td>180</td></tr>' <<<"$en" || fail "Supplies (en): $en"
grep -q '<tr><td>YMCKO 리본</td><td>알 수 없음</td><td>180</td></tr>' <<<"$ko" || fail "Supplies (ko): $ko"
grep -q '리본 카운트는' <<<"$ko" || fail "Supplies (ko) does not explain the count"
grep -q 'class="bar"' <<<"$en" && fail "Supplies draws a bar for an unknown level"
jobs_ko="$(web_page /card/jobs ko)"
grep -q '<th>소유자</th><th>인쇄된 면</th>' <<<"$jobs_ko" || fail "the job list's columns are not Korean"
echo "  Supplies and the job list in English and Korean"

# The icon is the app's own drawing.
curl -s "http://localhost:$PORT/card/icon-md.png" | cmp -s - "$REPO/printer-app/icons/icon-md.png" ||
  fail "the printer's icon is not the app's"

# Switched off while idle: the idle watch finds it offline within its
# round (20 s), and clears it once the printer answers again.
reasons() {
  ipptool -T 5 -tv "$PRINTER_URI" get-printer-attributes.test 2>/dev/null |
    grep -o 'printer-state-reasons (.*' | head -1
}
echo off >"$T/card/control"
for _ in $(seq 60); do [[ "$(reasons)" == *offline* ]] && break; sleep 1; done
[[ "$(reasons)" == *offline* ]] || fail "a printer switched off while idle does not show offline: $(reasons)"
web_page / ko | grep -q '오프라인\.<' || fail "the Korean state line does not end in one full stop"
echo on >"$T/card/control"
for _ in $(seq 60); do [[ "$(reasons)" != *offline* ]] && break; sleep 1; done
[[ "$(reasons)" != *offline* ]] || fail "offline stays after the printer is on again: $(reasons)"
echo "  switched off while idle: offline, then cleared"
echo PASS
