#!/usr/bin/env bash
# app_card.sh BUILD-DIR REPO
# CPU time and peak memory of zelvo-printer-app printing cards into the
# virtual printer: a two-sided PWG raster card at 300 and at 600 dpi, and
# PNG cards. Each figure is the whole server process (start, the jobs,
# shutdown) less the same run without a job, for the CPU time; the client
# sends each job and asks after it the way CUPS's ipp backend does. The
# PNG card is set against its in-process floor (bench/app_floor: the same
# design decoded, placed and through the card pipeline in one process;
# target: at most 1.5 times). Then what one status request on a
# connection of its own costs the server, and the wall time of a one-card
# job on a printer that takes PRINT_TIME seconds at the head, against that
# time (target: within 1 s).
set -euo pipefail
BUILD="$1" REPO="$2"
APP="$BUILD/printer-app/zelvo-printer-app"
VP="$BUILD/tools/virtual-printer/virtual-printer"
RW="$BUILD/tools/rasterwrite/rasterwrite"
[ -x "$APP" ] || { echo "app_card: $APP is not built"; exit 0; }
# shellcheck source=../tests/printer-app/app_env.sh
. "$REPO/tests/printer-app/app_env.sh"

PROBE="$BUILD/bench/process-probe"
# cups_job URI FILE [ipptool -d ...]: one job sent and followed as CUPS's
# ipp backend does: Print-Job, then the job's state once a second on the
# same connection, while a second connection asks for the printer's state
# and its jobs after 0, 1, 2, 4, 7, ... s (the backend's growing delays),
# a new connection each time.
cups_job() {
  local uri="$1" file="$2" mon d=1 p=0 n out
  shift 2
  (
    while :; do
      ipptool -T 5 "$uri" "$REPO/bench/client-monitor.test" >/dev/null 2>&1 || true
      sleep "$d"
      n=$((d + p)) p=$d d=$n
    done
  ) &
  mon=$!
  out="$(ipptool -T 10 -t "$@" -f "$file" "$uri" "$REPO/bench/client-job.test" 2>&1)" || true
  kill "$mon" 2>/dev/null
  wait "$mon" 2>/dev/null || true
  grep -q 'job-state (enum) = completed' <<<"$out" || { echo "$out" >&2; fail "a job through $uri did not complete"; }
}
# fine_job URI FILE [ipptool -d ...]: one job, its state asked every 50 ms
# on a new connection: for the wall time only.
fine_job() {
  local uri="$1" file="$2" id
  shift 2
  id="$(ipptool -t "$@" -f "$file" "$uri" "$REPO/tests/printer-app/print-card.test" |
    grep -o 'job-id (integer) = [0-9]*' | cut -d' ' -f4)"
  for _ in $(seq 2400); do
    ipptool -T 5 -tv -d JOB="$id" "$uri" "$REPO/tests/printer-app/job-state.test" 2>/dev/null |
      grep -q 'job-state (enum) = completed' && return 0
    sleep 0.05
  done
  fail "job $id through $uri did not complete"
}
# run NAME [CLIENT COUNT FILE [ipptool -d ...]]: user+system seconds (to
# the microsecond, from the server's rusage) and peak KiB of a server that
# prints COUNT jobs of FILE one after the other, each sent by CLIENT
# (cups_job, fine_job or status: COUNT status requests, no job); the wall
# time of the jobs in NAME.wall.
run() {
  local name="$1" client="${2:-}" count="${3:-0}" file="${4:-}"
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
  local uri="ipp://localhost:$PORT/ipp/print/$name" t0 t1 i
  t0=$(date +%s%3N)
  if [ "$client" = status ]; then
    for i in $(seq "$count"); do
      ipptool -T 5 "$uri" "$REPO/bench/client-monitor.test" >/dev/null 2>&1 || fail "a status request failed"
    done
  elif [ -n "$client" ]; then
    shift 4
    for i in $(seq "$count"); do "$client" "$uri" "$file" "$@"; done
  fi
  t1=$(date +%s%3N)
  echo $((t1 - t0)) >"$T/$name.wall"
  # SIGTERM to the server itself (the probe's child): the probe passes no
  # signal on.
  kill -TERM $(pgrep -P "$app_pid") 2>/dev/null || true
  wait "$app_pid" || true
  app_pid=""
}
"$RW" --pwg --colorspace 19 --duplex "$T/c300.pwg" "$REPO/samples/two-sided-front.png" "$REPO/samples/two-sided-back.png"
"$RW" --pwg --colorspace 19 --duplex --resolution 600 "$T/c600.pwg" \
  "$REPO/samples/two-sided-front.png" "$REPO/samples/two-sided-back.png"
# The server's own cost moves from run to run: three runs without a job,
# three of PNG_JOBS PNG cards each; their medians.
PNG_JOBS="${PNG_JOBS:-5}" STATUS_REQUESTS=100
for i in 1 2 3; do run idle$i; done
run pwg300 cups_job 1 "$T/c300.pwg" -d SIDES=two-sided-long-edge
run pwg600 cups_job 1 "$T/c600.pwg" -d SIDES=two-sided-long-edge
for i in 1 2 3; do run png$i cups_job "$PNG_JOBS" "$REPO/samples/one-sided-portrait.png" -d SIDES=one-sided; done
run status status "$STATUS_REQUESTS"
PRINT_TIME="${PRINT_TIME:-4}"
VP_OPTIONS="--print-time $PRINT_TIME --busy-polls 0" run timed fine_job 1 "$REPO/samples/one-sided-portrait.png" -d SIDES=one-sided
# cpu FILE: user+system seconds.
cpu() { awk '{ print $1 + $2 }' "$1"; }
# median: the median of the numbers on its input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
idle_cpu="$(for f in "$T"/idle?.time; do cpu "$f"; done | median)"
png_cpu="$(for f in "$T"/png?.time; do cpu "$f"; done | awk -v idle="$idle_cpu" -v n="$PNG_JOBS" '{ print ($1 - idle) / n }' | median)"
for r in pwg300 pwg600; do
  awk -v idle="$idle_cpu" -v name="$r" '{ printf "%-7s card: %.3f s CPU (server total %.3f s, idle run %.3f s), peak %.1f MiB\n",
    name, $1 + $2 - idle, $1 + $2, idle, $3 / 1024 }' "$T/$r.time"
done
awk -v cpu="$png_cpu" -v n="$PNG_JOBS" -v wall="$(cat "$T/png1.wall")" '{ printf "png     card: %.3f s CPU (median of three servers printing %d cards each, %.1f s a job), peak %.1f MiB\n",
  cpu, n, wall / n / 1000, $3 / 1024 }' "$T/png1.time"
awk '{ printf "idle server: peak %.1f MiB\n", $3 / 1024 }' "$T/idle1.time"
# The PNG card's page: the app places pictures at the print head's
# resolution, 300 dpi, whatever PAPPL chose for the job.
dpi=300
w=$(((5445 * dpi + 1270) / 2540)) h=$(((8578 * dpi + 1270) / 2540))
# The floor's first run takes its memory fresh, a few milliseconds either
# way: the median of five processes.
for i in 1 2 3 4 5; do "$BUILD/bench/app_floor" "$REPO/samples/one-sided-portrait.png" "$w" "$h"; done >"$T/floor"
cold="$(cut -d' ' -f1 "$T/floor" | median)"
warm="$(cut -d' ' -f2 "$T/floor" | median)"
awk -v cpu="$png_cpu" -v cold="$cold" -v warm="$warm" -v dpi="$dpi" 'BEGIN { cpu *= 1000;
  printf "png card at %d dpi: server %.0f ms CPU; in-process floor %.0f ms with fresh memory (ratio %.2f, target <= 1.50), %.0f ms reusing it (ratio %.2f)\n",
  dpi, cpu, cold, cpu / cold, warm, cpu / warm }'
awk -v idle="$idle_cpu" -v n="$STATUS_REQUESTS" '{ printf "a status request on a connection of its own (printer state and jobs): %.2f ms of server CPU\n",
  ($1 + $2 - idle) * 1000 / n }' "$T/status.time"
printf 'one-card job on a printer that prints for %s s: %d.%03d s from submit to completed (target: within 1 s of it)\n' \
  "$PRINT_TIME" $(($(cat "$T/timed.wall") / 1000)) $(($(cat "$T/timed.wall") % 1000))
cleanup
rm -rf "$T"
