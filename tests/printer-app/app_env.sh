# Sourced by the printer application's test scripts: a private app instance
# (own HOME, TMPDIR, spool and port) and a virtual printer in socket mode.
# Needs: APP, VP; sets T, PORT, SYS, PRINTER_URI, vp_pid, app_pid.

T="$(mktemp -d "${TMPDIR:-/tmp}/papp.XXXXXX")"
# The printers' locks, private to this test.
export ZELVO_LOCK_DIR="$T/lock"
vp_pids=() app_pid=""
cleanup() {
  set +e
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  local p
  for p in "${vp_pids[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  app_pid="" vp_pids=()
  return 0
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "kept: $T (app log $T/app.log, printer records below it)" >&2
  exit 1
}
command -v ipptool >/dev/null || { echo "SKIP: ipptool (cups-ipp-utils) is not installed"; exit 77; }

# start_printer NAME [virtual-printer options...]: a printer recording
# into $T/NAME.
start_printer() {
  local name="$1"
  shift
  mkdir -p "$T/$name"
  "$VP" socket --out "$T/$name" --port-file "$T/$name/port" --lifetime 900 "$@" >"$T/$name.log" 2>&1 &
  vp_pids+=($!)
  for _ in $(seq 50); do [ -s "$T/$name/port" ] && break; sleep 0.1; done
  [ -s "$T/$name/port" ] || fail "the virtual printer $name did not start"
}

# add_printer NAME: a queue of the app on the virtual printer NAME.
add_printer() {
  HOME="$T" TMPDIR="$T" "$APP" add -u "$SYS" -d "$1" -v "socket://127.0.0.1:$(cat "$T/$1/port")" -m zelvo_card ||
    fail "add refused the printer $1"
}

# start_app: the server on a free port, plain HTTP on localhost, every
# file below $T; then the queue "card" on the virtual printer "card".
start_app() {
  PORT="$("$VP" free-port)"
  SYS="ipp://localhost:$PORT/ipp/system"
  PRINTER_URI="ipp://localhost:$PORT/ipp/print/card"
  HOME="$T" TMPDIR="$T" "$APP" server -o server-port="$PORT" -o listen-hostname=localhost \
    -o server-options=no-tls -o log-level=debug -o log-file="$T/app.log" >"$T/server.out" 2>&1 &
  app_pid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && break
    sleep 0.1
  done
  add_printer card
  # The new printer settles before it is asked (printer-up-time counts
  # whole seconds and must be above 0).
  for _ in $(seq 50); do
    if ipptool -T 2 "$PRINTER_URI" get-printer-attributes.test >/dev/null 2>&1; then
      sleep 2
      return 0
    fi
    sleep 0.1
  done
  fail "the printer did not come up"
}

# A card-sized test picture (portrait, the card's aspect).
make_pictures() {  # make_pictures DIR SAMPLES
  convert "$2/one-sided-portrait.png" -quality 95 "$1/color.jpg"
  convert "$2/one-sided-portrait.png" -colorspace Gray -quality 95 "$1/gray.jpg"
}

# wait_job QUEUE JOB-ID: the job's final state (empty after 90 s).
wait_job() {
  local state=""
  for _ in $(seq 180); do
    state="$(ipptool -T 5 -tv -d JOB="$2" "ipp://localhost:$PORT/ipp/print/$1" "$(dirname "${BASH_SOURCE[0]}")/job-state.test" 2>/dev/null |
      grep -o 'job-state (enum) = [a-z-]*' | tail -1 | cut -d' ' -f4)"
    case "$state" in completed|aborted|canceled) break ;; esac
    sleep 0.5
  done
  echo "$state"
}

# web_page PATH LANGUAGE: a page of the app's web interface as a browser
# asking for LANGUAGE gets it, without the chunk framing (PAPPL chunks even
# HTTP/1.0 answers; its HTML has no CR, so CR LF marks only the framing).
web_page() {
  local fd
  exec {fd}<>"/dev/tcp/127.0.0.1/$PORT" || return 1
  printf 'GET %s HTTP/1.0\r\nHost: localhost:%s\r\nAccept-Language: %s\r\n\r\n' "$1" "$PORT" "$2" >&"$fd"
  perl -0777 -pe 's/\r\n[0-9a-fA-F]+\r\n//g' <&"$fd"
  exec {fd}<&-
}

# submit_card QUEUE FILE ID: sends the job that will have ID (each queue numbers
# its own). PAPPL answers a raster job only once it has printed it, so the
# answer is not waited for.
submit_card() {
  ipptool -T 600 -t -f "$2" -d SIDES=one-sided "ipp://localhost:$PORT/ipp/print/$1" "$(dirname "${BASH_SOURCE[0]}")/print-card.test" \
    >"$T/$1.submit$3" 2>&1 &
  for _ in $(seq 100); do [ -n "$(job_state "$1" "$3")" ] && return 0; sleep 0.2; done
  fail "$1: job $3 was not taken: $(cat "$T/$1.submit$3")"
}
job_state() {  # job_state QUEUE ID
  ipptool -T 5 -tv -d JOB="$2" "ipp://localhost:$PORT/ipp/print/$1" "$(dirname "${BASH_SOURCE[0]}")/job-state.test" 2>/dev/null |
    grep -o 'job-state (enum) = [a-z-]*' | tail -1 | cut -d' ' -f4
}
printer_reasons() {  # printer_reasons QUEUE
  ipptool -tv "ipp://localhost:$PORT/ipp/print/$1" get-printer-attributes.test 2>/dev/null |
    grep -m1 " printer-state-reasons (" | sed 's/^[^=]*= //'
}

# make_designs: six designs the printer's record tells apart in $D, and
# PWG raster jobs of them: five.pwg (designs 1 to 5) and six.pwg (design 6).
# Needs RW, REPO and convert.
make_designs() {
  D="$T/designs"
  mkdir -p "$D"
  local s="$REPO/samples/one-sided-portrait.png"
  convert "$s" "$D/1.png"
  convert "$s" -negate "$D/2.png"
  convert "$s" -flop "$D/3.png"
  convert "$s" -flip "$D/4.png"
  convert "$s" -flop -negate "$D/5.png"
  convert "$s" -flip -negate "$D/6.png"
  pwg "$D/five.pwg" "$D"/{1,2,3,4,5}.png
  pwg "$D/six.pwg" "$D/6.png"
}
pwg() { "$RW" --pwg --colorspace 19 --page-size-name om_card_54.45x85.78mm "$@" >/dev/null || fail "rasterwrite"; }
