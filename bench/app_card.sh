#!/usr/bin/env bash
# app_card.sh BUILD-DIR REPO
# CPU time and peak memory of zelvo-printer-app printing one card into the
# virtual printer: a two-sided PWG raster card at 300 and at 600 dpi, and a
# PNG. Each figure is the whole server process (start, one job, shutdown)
# less the same run without the job, for the CPU time. The PNG card is set
# against its in-process floor (bench/app_floor: the same design decoded,
# placed and through the card pipeline in one process; target: at most 1.5
# times). Then the wall time of a one-card job on a printer that takes
# PRINT_TIME seconds at the head, against that time (target: within 1 s).
set -euo pipefail
BUILD="$1" REPO="$2"
APP="$BUILD/printer-app/zelvo-printer-app"
VP="$BUILD/tools/virtual-printer/virtual-printer"
RW="$BUILD/tools/rasterwrite/rasterwrite"
[ -x "$APP" ] || { echo "app_card: $APP is not built"; exit 0; }
# shellcheck source=../tests/printer-app/app_env.sh
. "$REPO/tests/printer-app/app_env.sh"

PROBE="$BUILD/bench/process-probe"
# run NAME [FILE [ipptool -d ...]]: user+system seconds (to the
# microsecond, from the server's rusage) and peak KiB.
run() {
  local name="$1" file="${2:-}"
  start_printer "$name" ${VP_OPTIONS:-}
  PORT="$("$VP" free-port)"
  SYS="ipp://localhost:$PORT/ipp/system"
  HOME="$T/$name" TMPDIR="$T/$name" "$PROBE" run "$T/$name.time" -- \
    "$APP" server -o server-port="$PORT" -o listen-hostname=localhost -o server-options=no-tls \
    -o log-level=warn -o log-file="$T/$name.log" &
  app_pid=$!
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break; sleep 0.1; done
  HOME="$T/$name" TMPDIR="$T/$name" "$APP" add -u "$SYS" -d "$name" \
    -v "socket://127.0.0.1:$(cat "$T/$name/port")" -m zelvo_card
  if [ -n "$file" ]; then
    shift 2
    local t0 t1
    t0=$(date +%s%3N)
    id="$(ipptool -t "$@" -f "$file" "ipp://localhost:$PORT/ipp/print/$name" \
      "$REPO/tests/printer-app/print-card.test" | grep -o 'job-id (integer) = [0-9]*' | cut -d' ' -f4)"
    # Each status request costs the server CPU: half-second steps, finer
    # only for the run that measures the wall time.
    for _ in $(seq 1200); do
      ipptool -T 5 -tv -d JOB="$id" "ipp://localhost:$PORT/ipp/print/$name" "$REPO/tests/printer-app/job-state.test" \
        2>/dev/null | grep -q 'job-state (enum) = completed' && break
      sleep "${POLL:-0.5}"
    done
    t1=$(date +%s%3N)
    echo $((t1 - t0)) >"$T/$name.wall"
  fi
  # SIGTERM to the server itself (the probe's child): the probe passes no
  # signal on.
  kill -TERM $(pgrep -P "$app_pid") 2>/dev/null || true
  wait "$app_pid" || true
  app_pid=""
}
"$RW" --pwg --colorspace 19 --duplex "$T/c300.pwg" "$REPO/samples/two-sided-front.png" "$REPO/samples/two-sided-back.png"
"$RW" --pwg --colorspace 19 --duplex --resolution 600 "$T/c600.pwg" \
  "$REPO/samples/two-sided-front.png" "$REPO/samples/two-sided-back.png"
# The server's own cost moves from run to run: the idle run and the PNG
# card three times each, their medians.
for i in 1 2 3; do run idle$i; done
run pwg300 "$T/c300.pwg" -d SIDES=two-sided-long-edge
run pwg600 "$T/c600.pwg" -d SIDES=two-sided-long-edge
for i in 1 2 3; do run png$i "$REPO/samples/one-sided-portrait.png" -d SIDES=one-sided; done
PRINT_TIME="${PRINT_TIME:-4}"
POLL=0.05 VP_OPTIONS="--print-time $PRINT_TIME --busy-polls 0" run timed "$REPO/samples/one-sided-portrait.png" -d SIDES=one-sided
# median FILE...: the median of the user+system seconds; the peak of the first.
median() { for f in "$@"; do awk '{ print $1 + $2 }' "$f"; done | sort -g | sed -n 2p; }
idle_cpu="$(median "$T"/idle?.time)"
png_cpu="$(median "$T"/png?.time)"
cp "$T/idle1.time" "$T/idle.time"
awk -v cpu="$png_cpu" '{ print cpu, 0, $3 }' "$T/png1.time" >"$T/png.time"
for r in pwg300 pwg600 png; do
  awk -v idle="$idle_cpu" -v name="$r" '{ printf "%-7s card: %.3f s CPU (server total %.3f s, idle run %.3f s), peak %.1f MiB\n",
    name, $1 + $2 - idle, $1 + $2, idle, $3 / 1024 }' "$T/$r.time"
done
awk '{ printf "idle server: peak %.1f MiB\n", $3 / 1024 }' "$T/idle.time"
# The PNG card's page: the app places pictures at the print head's
# resolution, 300 dpi, whatever PAPPL chose for the job.
dpi=300
w=$(((5445 * dpi + 1270) / 2540)) h=$(((8578 * dpi + 1270) / 2540))
# The floor's first run takes its memory fresh, a few milliseconds either
# way: the median of three processes.
for i in 1 2 3; do "$BUILD/bench/app_floor" "$REPO/samples/one-sided-portrait.png" "$w" "$h"; done >"$T/floor"
cold="$(cut -d' ' -f1 "$T/floor" | sort -g | sed -n 2p)"
warm="$(cut -d' ' -f2 "$T/floor" | sort -g | sed -n 2p)"
awk -v idle="$idle_cpu" -v cold="$cold" -v warm="$warm" -v dpi="$dpi" '{ cpu = ($1 + $2 - idle) * 1000;
  printf "png card at %d dpi: server %.0f ms CPU; in-process floor %.0f ms with fresh memory (ratio %.2f, target <= 1.50), %.0f ms reusing it (ratio %.2f)\n",
  dpi, cpu, cold, cpu / cold, warm, cpu / warm }' "$T/png.time"
printf 'one-card job on a printer that prints for %s s: %d.%03d s from submit to completed (target: within 1 s of it)\n' \
  "$PRINT_TIME" $(($(cat "$T/timed.wall") / 1000)) $(($(cat "$T/timed.wall") % 1000))
cleanup
rm -rf "$T"
