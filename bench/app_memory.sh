#!/usr/bin/env bash
# app_memory.sh BUILD-DIR REPO [JOBS] [PRINTERS]
# Memory of a long-running zelvo-printer-app: JOBS picture jobs (default
# 200) spread over PRINTERS virtual printers (default 10), queued at once.
# The server's resident size (VmRSS) is read after 50 cards and after the
# last one: a server that keeps something per job grows between the two;
# the target is the second within 10% of the first.
set -euo pipefail
BUILD="$1" REPO="$2" JOBS="${3:-200}" PRINTERS="${4:-10}"
APP="$BUILD/printer-app/zelvo-printer-app"
VP="$BUILD/tools/virtual-printer/virtual-printer"
[ -x "$APP" ] || { echo "app_memory: $APP is not built"; exit 0; }
# shellcheck source=../tests/printer-app/app_env.sh
. "$REPO/tests/printer-app/app_env.sh"

start_printer card
for p in $(seq 2 "$PRINTERS"); do start_printer "p$p"; done
start_app
for p in $(seq 2 "$PRINTERS"); do add_printer "p$p"; done
make_pictures "$T" "$REPO/samples"
rss() { awk '/^VmRSS/ {print $2}' "/proc/$app_pid/status"; }
cards() { find "$T" -mindepth 2 -maxdepth 2 -name 'card-*' -type d | wc -l; }
idle_rss="$(rss)"

t0=$(date +%s)
for i in $(seq "$JOBS"); do
  p=$(((i - 1) % PRINTERS + 1))
  q=card
  [ "$p" -eq 1 ] || q="p$p"
  ipptool -t -f "$T/color.jpg" -d SIDES=one-sided "ipp://localhost:$PORT/ipp/print/$q" \
    "$REPO/tests/printer-app/print-card.test" >/dev/null 2>&1 || echo "job $i refused"
done
rss50=""
while :; do
  n="$(cards)"
  [ -n "$rss50" ] || [ "$n" -lt 50 ] || rss50="$(rss)"
  [ "$n" -lt "$JOBS" ] || break
  [ $(($(date +%s) - t0)) -lt 1800 ] || fail "only $n of $JOBS cards after 30 minutes"
  sleep 1
done
sleep 8  # the last jobs' end-of-job polling
rss_end="$(rss)"
printf 'app memory: idle %d KiB, after 50 cards %d KiB, after %d cards %d KiB (%+.1f%%), %d s\n' \
  "$idle_rss" "$rss50" "$JOBS" "$rss_end" "$(echo "($rss_end - $rss50) * 100 / $rss50" | bc -l)" \
  $(($(date +%s) - t0))
cleanup
rm -rf "$T"
