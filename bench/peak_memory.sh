#!/usr/bin/env bash
# peak_memory.sh BUILD-DIR REPO
# The real filter printing one two-sided photo card into the virtual
# printer, at 300 and at 600 dpi, once per SIMD target this machine runs
# (ZELVO_SIMD): CPU time (user + system), peak RSS and minor page faults
# from the child's rusage, against the floor: libjpeg-turbo encoding the
# same finished panels in one process. BENCH_REPS sets the runs per case
# (median, default 3).
set -euo pipefail
BUILD="$1" REPO="$2"
VP="$BUILD/tools/virtual-printer/virtual-printer"
RW="$BUILD/tools/rasterwrite/rasterwrite"
FILTER="$BUILD/filter/rastertoqel"
PROBE="$BUILD/bench/process-probe"
REPS="${BENCH_REPS:-3}"
export PPD="$REPO/ppd/zelvo-card.ppd"
OUT="$(mktemp -d "${TMPDIR:-/tmp}/peak-memory.XXXXXX")"
trap 'rm -rf "$OUT"' EXIT

TARGETS="$("$PROBE" targets 2>/dev/null || echo default)"
# Photo-like sides (fractal shading, blur, sensor noise; fixed seeds): the
# drawn samples compress too well to show the encoder's share. Black text
# extraction is on, so the card carries all six panels.
for side in 1 2; do
  convert -seed "$side" -size 1013x643 plasma:fractal -blur 0x2 -attenuate 0.4 +noise Gaussian "$OUT/photo$side.png"
done
for dpi in 300 600; do
  "$RW" --duplex --resolution "$dpi" "$OUT/$dpi.ras" "$OUT/photo1.png" "$OUT/photo2.png" >/dev/null
done

job() {  # job DPI TARGET REP
  local dir="$OUT/$1-$2-$3"
  mkdir -p "$dir"
  local simd=()
  [ "$2" = default ] || simd=(env "ZELVO_SIMD=$2")
  "${simd[@]}" "$VP" run --out "$dir" --input "$OUT/$1.ras" --timeout 90 -- \
    "$PROBE" run "$dir/rusage" -- "$FILTER" 1 bench peak 1 "CardBlackExtraction=BlackDots" >/dev/null 2>&1
  [ -f "$dir/card-001/card.json" ] || { echo "peak_memory: no card from $1 dpi $2" >&2; return 1; }
}

# The filter mostly sleeps (its pauses before each answer), so the runs of
# one round overlap in time; their starts are spread out so that their busy
# moments do not meet (processes sharing a core's caches cost each other
# CPU time).
for rep in $(seq "$REPS"); do
  pids=()
  for t in $TARGETS; do
    for dpi in 300 600; do
      job "$dpi" "$t" "$rep" & pids+=($!)
      sleep "${BENCH_SPREAD:-1.5}"
    done
  done
  for p in "${pids[@]}"; do wait "$p"; done
done

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# The fixed cost of any run: the filter started without arguments loads its
# libraries (libcups and what it brings), prints its usage and exits.
for i in $(seq 9); do
  "$PROBE" run "$OUT/start-$i" -- "$FILTER" >/dev/null 2>&1 || true
done
start="$(for f in "$OUT"/start-*; do awk '{ print ($1 + $2) * 1000 }' "$f"; done | median)"
startRss="$(for f in "$OUT"/start-*; do awk '{ print $3 / 1024 }' "$f"; done | median)"

first="${TARGETS%% *}"
echo "two-sided photo card through the real rastertoqel, median of $REPS runs;"
echo "floor: libjpeg-turbo encoding the same panels in one process (CPU time, median of 21);"
printf 'start: the filter run without arguments (libraries loaded, usage, exit): %.1f ms CPU, %.1f MiB;\n' "$start" "$startRss"
echo "work ratio: (cpu - start) / floor"
printf '%-4s %-8s %8s %8s %6s %6s %6s %9s %7s %7s\n' dpi target "cpu ms" "floor ms" ratio goal work "rss MiB" goal faults
for dpi in 300 600; do
  floor="$("$PROBE" floor 21 "$OUT/$dpi-$first-1/card-001" | awk '{ print $1 * 1000 }')"
  rssGoal=$([ "$dpi" = 300 ] && echo 24 || echo 48)
  for t in $TARGETS; do
    files=("$OUT/$dpi-$t-"*/rusage)
    cpu="$(for f in "${files[@]}"; do awk '{ print ($1 + $2) * 1000 }' "$f"; done | median)"
    rss="$(for f in "${files[@]}"; do awk '{ print $3 / 1024 }' "$f"; done | median)"
    faults="$(for f in "${files[@]}"; do awk '{ print $4 }' "$f"; done | median)"
    goal=-
    if [ "$dpi" = 300 ]; then
      case "$t" in
        "$first") goal=1.5 ;;
        avx2) goal=2.0 ;;
        scalar) goal=3.0 ;;
      esac
    fi
    awk -v d="$dpi" -v t="$t" -v c="$cpu" -v f="$floor" -v g="$goal" -v s="$start" -v r="$rss" -v rg="$rssGoal" -v m="$faults" \
      'BEGIN { printf "%-4s %-8s %8.1f %8.1f %6.2f %6s %6.2f %9.1f %7s %7d\n", d, t, c, f, c / f, g, (c - s) / f, r, "<" rg, m }'
  done
done
