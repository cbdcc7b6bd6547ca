#!/usr/bin/env bash
# peak_memory.sh BUILD-DIR REPO
# Peak memory of the real filter printing one two-sided card into the
# virtual printer, at 300 and at 600 dpi (both jobs run side by side).
set -euo pipefail
BUILD="$1" REPO="$2"
VP="$BUILD/tools/virtual-printer/virtual-printer"
RW="$BUILD/tools/rasterwrite/rasterwrite"
FILTER="$BUILD/filter/rastertoqel"
export PPD="$REPO/ppd/zelvo-card.ppd"
OUT="$(mktemp -d "${TMPDIR:-/tmp}/peak-memory.XXXXXX")"
trap 'rm -rf "$OUT"' EXIT

job() {  # job DPI
  local dir="$OUT/$1"
  mkdir -p "$dir"
  "$RW" --duplex --resolution "$1" "$dir/job.ras" \
    "$REPO/samples/two-sided-front.png" "$REPO/samples/two-sided-back.png"
  "$VP" run --out "$dir" --input "$dir/job.ras" --timeout 90 -- \
    /usr/bin/time -f %M -o "$dir/rss" "$FILTER" 1 bench peak 1 "" >/dev/null 2>&1
}
job 300 & a=$!
job 600 & b=$!
wait "$a" && wait "$b"
mb() { awk '{ printf "%.1f", $1 / 1024 }' "$OUT/$1/rss"; }
echo "two-sided card, filter peak memory: $(mb 300) MiB at 300 dpi, $(mb 600) MiB at 600 dpi (target < 64 MiB)"
