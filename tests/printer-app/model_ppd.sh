#!/bin/sh
# model_ppd.sh IN OUT NAME PCFILENAME RESOLUTIONS RIBBONS
# A second model's PPD cut from the shipped one, for the test fixture of
# FixtureModels.cpp: its name, and only its resolutions ("600", "300 600")
# and ribbons (PPD choices, "K"), the first of each the default. The
# options test holds the result to the model's row.
set -eu
LC_ALL=C awk -v name="$3" -v pcfile="$4" -v dpis="$5" -v ribbons="$6" '
BEGIN {
  nd = split(dpis, d, " "); for (i = 1; i <= nd; i++) keepd[d[i] "dpi"] = 1
  nr = split(ribbons, r, " "); for (i = 1; i <= nr; i++) keepr[r[i]] = 1
}
/^\*(ko\.)?Resolution [0-9]+dpi\// { c = $2; sub(/\/.*/, "", c); if (!(c in keepd)) next }
/^\*(ko\.)?CardRibbon [A-Za-z]+\// { c = $2; sub(/\/.*/, "", c); if (!(c in keepr)) next }
/^\*UIConstraints:/ { for (i = 2; i < NF; i++) if ($i == "*CardRibbon" && !($(i + 1) in keepr)) next }
/^\*DefaultResolution:/ { print "*DefaultResolution: " d[1] "dpi"; next }
/^\*DefaultCardRibbon:/ { print "*DefaultCardRibbon: " r[1]; next }
/^\*PCFileName:/ { print "*PCFileName: \"" pcfile "\""; next }
NR == 1 { print; print "*% A test fixture, not shipped: the shipped PPD cut to " name "."; next }
{ gsub(/Zelvo QEL Card Printer/, name); print }
' "$1" >"$2"
