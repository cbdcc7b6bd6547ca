#!/usr/bin/env bash
# conformance.sh SUITE APP VIRTUAL-PRINTER REPO
# Runs CUPS's own IPP suite (ipp-1.1.test, ipp-2.0.test or ipp-everywhere.test) against a
# private instance of the printer application and judges it from the
# report's [FAIL] lines: ipptool exits 0 when a failure sits in an
# INCLUDEd file. Failures caused inside libpappl 1.3.1 are known and named.
set -euo pipefail
SUITE="$1" APP="$2" VP="$3" REPO="$4"
# shellcheck source=app_env.sh
. "$(dirname "$0")/app_env.sh"
SRC=/usr/share/cups/ipptool
[ -r "$SRC/$SUITE" ] || { echo "SKIP: $SRC/$SUITE is missing"; exit 77; }
command -v convert >/dev/null || { echo "SKIP: convert (imagemagick) is not installed"; exit 77; }

# The suites name their documents relative to the .test files: work on
# copies in a folder of ours, with every document they name.
D="$T/suite"
mkdir -p "$D"
cp "$SRC"/ipp-1.1.test "$SRC"/ipp-2.0.test "$SRC"/ipp-everywhere.test "$D/"
make_pictures "$D" "$REPO/samples"
# PostScript is not offered, and the PDF tests print A4 and letter pages;
# the suites skip them, but ipptool wants the files to exist.
for f in document-a4.pdf document-letter.pdf; do printf '%%PDF-1.4\n%%%%EOF\n' >"$D/$f"; done
for f in document-a4.ps document-letter.ps; do printf '%%!PS\nshowpage\n' >"$D/$f"; done

start_printer card
start_app

cd "$D"
ipptool -V 2.0 -t -f color.jpg -I -T 30 "$PRINTER_URI" "$SUITE" >"$T/report.txt" 2>&1 || true
pass=$(grep -c '\[PASS\]' "$T/report.txt" || true)
skip=$(grep -c '\[SKIP\]' "$T/report.txt" || true)

# Known failures inside libpappl 1.3.1, each with its cause; a known test
# fails "as known" only when every reason it gives is the known one:
# - "Print-Job with job-hold-until": _papplJobCopyStateNoLock stops before
#   JOB_HOLD_UNTIL_SPECIFIED, so a held job never reports
#   job-hold-until-specified in job-state-reasons.
# - "Required Printer Description Attributes": Get-Printer-Attributes adds
#   printer-strings-languages-supported again for every strings resource,
#   so an application with strings in two languages (ours: English and
#   Korean) answers it more than once.
# - "Required Operations and Attributes" (ipp-everywhere.test): libpappl
#   has no preferred-attributes-supported, overrides-supported or
#   print-rendering-intent-default/-supported.
known="$(cat <<'KNOWN'
Print-Job with job-hold-until|EXPECTED: job-state-reasons
PWG 5100.12 section 6.2 - Required Printer Description Attributes|Duplicate "printer-strings-languages-supported" attribute in printer-attributes-tag group
PWG 5100.14 section 5.1/5.2 - Required Operations and Attributes|EXPECTED: (preferred-attributes-supported|overrides-supported|print-rendering-intent-default|print-rendering-intent-supported)
KNOWN
)"
# Each failure as "NAME|REASON", one line per reason it gives.
failures="$(awk '
  /\[(PASS|FAIL|SKIP)\] *$/ { name = $0; sub(/^ +/, "", name); sub(/ +\[[A-Z]+\] *$/, "", name); failing = /\[FAIL\]/; if (failing) print name "|"; next }
  /^"/ { failing = 0; next }
  failing && !/RECEIVED:|status-code =|^ipptool: / { line = $0; sub(/^ +/, "", line); print name "|" line }
' "$T/report.txt")"
unexpected="" known_seen=""
while IFS= read -r f; do
  [ -n "$f" ] || continue
  ok=""
  while IFS='|' read -r kname kreason; do
    if [ "${f%%|*}" = "$kname" ] && { [ "$f" = "$kname|" ] || [[ "${f#*|}" =~ ^$kreason$ ]]; }; then ok=1; fi
  done <<<"$known"
  if [ -n "$ok" ]; then known_seen+="$f"$'\n'; else unexpected+="$f"$'\n'; fi
done <<<"$failures"
echo "$SUITE: $pass passed, $skip skipped"
[ -z "$known_seen" ] || { echo "known libpappl 1.3.1 failures:"; printf '%s' "$known_seen" | grep '|$' | sed 's/|$//; s/^/  /'; }
if [ -n "$unexpected" ]; then
  echo "unexpected failures:"
  printf '%s' "$unexpected"
  cp "$T/report.txt" "$T/report-kept.txt"
  fail "$SUITE has failures outside libpappl (report: $T/report.txt)"
fi
[ "$pass" -gt 20 ] || fail "$SUITE ran only $pass tests (report: $T/report.txt)"
cleanup
rm -rf "$T"
echo PASS
