#!/usr/bin/env bash
# installed_cups.sh VIRTUAL-PRINTER REPO
# The installed driver through a private cupsd that runs the system's
# filters: lpinfo -m lists it, and queues made from it print a two-sided
# PDF (through cups-filters and rastertoqel) and a PNG (imagetoqel).
set -euo pipefail
VP="$1" REPO="$2"
FILTERS=() INSTALLED=1
# shellcheck source=../e2e_cups/private_cupsd.sh
. "$(dirname "$0")/../e2e_cups/private_cupsd.sh"
start_cupsd
echo "lpinfo -m: $(lpinfo -h "$S" -m | grep "^$MODEL ")"
add_queue photo
submit card "$REPO/samples/two-sided.pdf" -o sides=two-sided-long-edge
submit photo "$REPO/samples/one-sided-portrait.png"
wait_submitted
stop_printers
grep -q '"ok": true' "$T/card/card-001/card.json" && grep -q '"twoSided": true' "$T/card/card-001/card.json" ||
  fail "the PDF's card: $(cat "$T/card/card-001/card.json" 2>/dev/null)"
grep -q '"ok": true' "$T/photo/card-001/card.json" || fail "the PNG's card: $(cat "$T/photo/card-001/card.json" 2>/dev/null)"
grep -q "/usr/lib/cups/filter/rastertoqel" "$T/log/error_log" || fail "cupsd did not run the installed rastertoqel"
rm -rf "$T"
echo "PASS: installed driver (lpinfo -m, a two-sided PDF and a PNG through cupsd)"
