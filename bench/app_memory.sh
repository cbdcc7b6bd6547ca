#!/usr/bin/env bash
# app_memory.sh BUILD-DIR REPO [JOBS] [PRINTERS]
# Memory of a long-running zelvo-printer-app: JOBS picture jobs (default
# 200) in batches of 50, spread over PRINTERS virtual printers (default 10).
# The server's resident size (VmRSS) is read when the first batch is done
# and when the last is: a server that keeps something per job grows
# between the two; the target is the second within 10% of the first.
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

# submit FIRST LAST: jobs FIRST..LAST, round robin over the printers; then
# waits for their cards and the end-of-job polling.
submit() {
  local i p q
  for i in $(seq "$1" "$2"); do
    p=$(((i - 1) % PRINTERS + 1))
    q=card
    [ "$p" -eq 1 ] || q="p$p"
    ipptool -t -f "$T/color.jpg" -d SIDES=one-sided "ipp://localhost:$PORT/ipp/print/$q" \
      "$REPO/tests/printer-app/print-card.test" >/dev/null 2>&1 || echo "job $i refused"
  done
  for _ in $(seq 1800); do [ "$(cards)" -lt "$2" ] || break; sleep 1; done
  [ "$(cards)" -ge "$2" ] || fail "only $(cards) of $2 cards"
  # Every job ended (its end-of-job polling too): the printers are idle.
  for _ in $(seq 600); do busy || break; sleep 1; done
  sleep 2
}
busy() {
  local q
  for q in card $(seq -f 'p%g' 2 "$PRINTERS"); do
    ipptool -T 5 -tv "ipp://localhost:$PORT/ipp/print/$q" get-printer-attributes.test 2>/dev/null |
      grep -q 'printer-state (enum) = processing' && return 0
  done
  return 1
}
# The same point of the cycle each time: every printer idle again.
t0=$(date +%s)
submit 1 50
rss50="$(rss)"
for batch in $(seq 51 50 $((JOBS - 49))); do submit "$batch" $((batch + 49)); done
rss_end="$(rss)"
printf 'app memory (idle between batches of 50, %d printers): idle %d KiB, after 50 cards %d KiB, after %d cards %d KiB (%+.1f%%), %d s\n' \
  "$PRINTERS" "$idle_rss" "$rss50" "$JOBS" "$rss_end" "$(echo "($rss_end - $rss50) * 100 / $rss50" | bc -l)" \
  $(($(date +%s) - t0))
cleanup
rm -rf "$T"
