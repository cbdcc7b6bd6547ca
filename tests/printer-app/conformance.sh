#!/usr/bin/env bash
# conformance.sh SUITE APP VIRTUAL-PRINTER REPO
# Runs CUPS's own IPP suite (ipp-1.1.test or ipp-2.0.test) against a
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
cp "$SRC"/ipp-1.1.test "$SRC"/ipp-2.0.test "$D/"
make_pictures "$D" "$REPO/samples"
# PDF and PostScript are not offered; the suites skip them, but ipptool
# wants the files to exist.
for f in document-a4.pdf document-letter.pdf; do printf '%%PDF-1.4\n%%%%EOF\n' >"$D/$f"; done
for f in document-a4.ps document-letter.ps; do printf '%%!PS\nshowpage\n' >"$D/$f"; done

start_printer card
start_app

cd "$D"
ipptool -V 2.0 -t -f color.jpg -I -T 30 "$PRINTER_URI" "$SUITE" >"$T/report.txt" 2>&1 || true
pass=$(grep -c '\[PASS\]' "$T/report.txt" || true)
skip=$(grep -c '\[SKIP\]' "$T/report.txt" || true)

# Known failures inside libpappl 1.3.1, each with its cause:
# - job-hold-until: _papplJobCopyStateNoLock stops before
#   JOB_HOLD_UNTIL_SPECIFIED, so a held job never reports
#   job-hold-until-specified in job-state-reasons.
known='^ *Print-Job with job-hold-until +\[FAIL\]'
unexpected="$(grep '\[FAIL\]' "$T/report.txt" | grep -Ev "$known" || true)"
known_seen="$(grep '\[FAIL\]' "$T/report.txt" | grep -E "$known" || true)"
echo "$SUITE: $pass passed, $skip skipped"
[ -z "$known_seen" ] || { echo "known libpappl 1.3.1 failures:"; echo "$known_seen"; }
if [ -n "$unexpected" ]; then
  echo "unexpected failures:"
  echo "$unexpected"
  cp "$T/report.txt" "$T/report-kept.txt"
  fail "$SUITE has failures outside libpappl (report: $T/report.txt)"
fi
[ "$pass" -gt 20 ] || fail "$SUITE ran only $pass tests (report: $T/report.txt)"
cleanup
rm -rf "$T"
echo PASS
