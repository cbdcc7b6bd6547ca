#!/bin/sh
# check_ppd.sh PPD FILTER... : cupstestppd with the filters laid out under a
# private root, so that every warning (missing filters included) fails.
set -eu
ppd="$1"
shift
root="$(mktemp -d "${TMPDIR:-/tmp}/ppd-root.XXXXXX")"
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/usr/lib/cups/filter"
for f in "$@"; do cp "$f" "$root/usr/lib/cups/filter/"; done
out="$(cupstestppd -R "$root" -v "$ppd")" || { echo "$out"; exit 1; }
if echo "$out" | grep -q "WARN"; then
  echo "$out" | grep -v "PASS  "
  exit 1
fi
echo "$ppd: PASS, no warnings"
