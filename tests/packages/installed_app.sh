#!/usr/bin/env bash
# installed_app.sh VIRTUAL-PRINTER REPO
# The installed printer application on a private port and folder, as the
# README runs it, prints a card into a virtual printer.
set -euo pipefail
VP="$1" REPO="$2"
APP=/usr/sbin/zelvo-printer-app
# shellcheck source=../printer-app/app_env.sh
. "$(dirname "$0")/../printer-app/app_env.sh"
start_printer card
PORT="$("$VP" free-port)"
SYS="ipp://localhost:$PORT/ipp/system"
HOME="$T" "$APP" server -o server-port="$PORT" -o spool-directory="$T/spool" -o log-file="$T/app.log" \
  >"$T/server.out" 2>&1 &
app_pid=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
  sleep 0.1
done
add_printer card
out="$(HOME="$T" "$APP" submit -u "ipp://localhost:$PORT/ipp/print/card" "$REPO/samples/one-sided-portrait.png")" ||
  fail "submit refused the card: $out"
id="$(grep -o '[0-9]*$' <<<"$out")"
[ -n "$id" ] || fail "no job id from submit: $out"
state="$(wait_job card "$id")"
[ "$state" = completed ] || fail "the job ended as '$state'"
grep -q '"ok": true' "$T/card/card-001/card.json" || fail "the card: $(cat "$T/card/card-001/card.json" 2>/dev/null)"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
cleanup
rm -rf "$T"
echo "PASS: installed printer application (job $id printed a card)"
