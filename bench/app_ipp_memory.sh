#!/usr/bin/env bash
# app_ipp_memory.sh BUILD-DIR REPO
# What requests built to hurt the IPP reader cost a running
# zelvo-printer-app: the server's CPU time and resident size (VmRSS) after
# 8,000 nested collections, 600,000 small attributes and 600,000 values
# (each refused), and after 20 of the largest requests it accepts (1,900
# attributes of 500 bytes, about 1 MB each). The target: the server up,
# each refusal in milliseconds, and the resident size back near idle.
set -euo pipefail
BUILD="$1" REPO="$2"
APP="$BUILD/printer-app/zelvo-printer-app"
VP="$BUILD/tools/virtual-printer/virtual-printer"
[ -x "$APP" ] || { echo "app_ipp_memory: $APP is not built"; exit 0; }
# shellcheck source=../tests/printer-app/app_env.sh
. "$REPO/tests/printer-app/app_env.sh"

start_printer card
start_app
rss() { awk '/^VmRSS/ {print $2}' "/proc/$app_pid/status"; }
cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{print int(($14 + $15) * 1000 / hz)}' "/proc/$app_pid/stat"; }
attack() { perl "$REPO/tests/printer-app/ipp_attack.pl" 127.0.0.1 "$PORT" /ipp/print/card "$@"; }
printf '%-44s %8s %10s %9s\n' request answer "RSS KiB" "CPU ms"
printf '%-44s %8s %10s %9s\n' "(idle)" - "$(rss)" -
for a in "nested 8000" "many 600000" "values 600000"; do
  c0="$(cpu_ms)"
  code="$(attack $a)"
  sleep 1
  printf '%-44s %8s %10s %9s\n' "$a" "$code" "$(rss)" "$(($(cpu_ms) - c0))"
done
c0="$(cpu_ms)"
for _ in $(seq 20); do code="$(attack large 1900)"; done
sleep 1
printf '%-44s %8s %10s %9s\n' "large 1900, 20 times" "$code" "$(rss)" "$(($(cpu_ms) - c0))"
ipptool -T 5 "$PRINTER_URI" get-printer-attributes.test >/dev/null || fail "the server does not answer"
kill -0 "$app_pid" || fail "the server is gone"
echo "server up"
cleanup
rm -rf "$T"
