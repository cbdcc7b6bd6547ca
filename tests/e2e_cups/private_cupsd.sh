# Sourced by the print tests: a private cupsd on loopback printing into
# virtual printers over socket://. Needs VP (virtual printer), REPO, and the
# filter programs to install as FILTERS=(path...). Sets T (work folder),
# S (server), P (record of the printer behind queue "card") and defines
# fail, start_cupsd, add_queue, stop_printers, job, submit, wait_submitted.
# INSTALLED=1 tries the installed driver instead: the system's ServerBin
# (its filters) and queues made from the driver that lpinfo -m lists (its
# name in MODEL).

for tool in cupsd lpadmin lp lpstat; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "SKIP: $tool is not installed"; exit 77; }
done
CUPSD="$(command -v cupsd || echo /usr/sbin/cupsd)"
LPADMIN="$(command -v lpadmin || echo /usr/sbin/lpadmin)"
SYSBIN=/usr/lib/cups
[ -x "$SYSBIN/daemon/cups-exec" ] || { echo "SKIP: no $SYSBIN/daemon/cups-exec"; exit 77; }

T="$(mktemp -d "${TMPDIR:-/tmp}/e2e-cups.XXXXXX")"
chmod 755 "$T"
P="$T/card"
cupsd_pid="" vp_pids=()
cleanup() {
  set +e
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null
  [ "${#vp_pids[@]}" -gt 0 ] && kill "${vp_pids[@]}" 2>/dev/null
  wait 2>/dev/null
  return 0
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "kept: $T (cups log in $T/log, printer records in $T/<queue>)" >&2
  exit 1
}

# The private server: its own folders; filters through the system's
# cups-exec. Filters must be owned by root and not writable by others.
mkdir -p "$T"/{etc/ppd,spool/tmp,cache,state,log,bin/filter,tmp}
chmod 1777 "$T/tmp" "$T/spool/tmp"
# The printers' locks, as the packages make them: the filters run as lp
# under a root cupsd.
mkdir -p "$T/lock"
chmod 2775 "$T/lock"
[ "$(id -u)" -ne 0 ] || chgrp lp "$T/lock"
chmod 755 "$T"/{etc,spool,cache,state,log,bin,bin/filter}
for d in daemon backend cgi-bin monitor notifier; do ln -s "$SYSBIN/$d" "$T/bin/$d"; done
for f in "$SYSBIN"/filter/*; do ln -s "$f" "$T/bin/filter/"; done
for f in "${FILTERS[@]}"; do install -m 755 "$f" "$T/bin/filter/$(basename "$f")"; done
SERVERBIN="$T/bin"
[ "${INSTALLED:-}" = 1 ] && SERVERBIN="$SYSBIN"

PORT="$("$VP" free-port)"
cat >"$T/etc/cupsd.conf" <<CONF
Listen 127.0.0.1:$PORT
LogLevel debug
MaxLogSize 0
Browsing Off
WebInterface No
DefaultAuthType None
JobRetryLimit 0
MaxJobTime 300
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
cat >"$T/etc/cups-files.conf" <<CONF
ServerRoot $T/etc
RequestRoot $T/spool
TempDir $T/spool/tmp
ServerBin $SERVERBIN
CacheDir $T/cache
StateDir $T/state
ErrorLog $T/log/error_log
AccessLog $T/log/access_log
PageLog $T/log/page_log
Sandboxing Relaxed
FileDevice No
SetEnv ZELVO_LOCK_DIR $T/lock
CONF

# add_queue NAME [VIRTUAL-PRINTER-OPTIONS...]: a virtual printer recording
# into $T/NAME and a queue NAME with the repository's PPD.
add_queue() {
  local name="$1" out="$T/$1"
  shift
  mkdir -p "$out"
  chmod 755 "$out"
  "$VP" socket --out "$out" --port-file "$out/port" --lifetime 600 "$@" >"$T/log/printer-$name.log" 2>&1 &
  vp_pids+=($!)
  for _ in $(seq 100); do [ -s "$out/port" ] && break; sleep 0.1; done
  [ -s "$out/port" ] || fail "virtual printer $name did not start"
  local driver=(-P "$REPO/ppd/zelvo-card.ppd")
  if [ "${INSTALLED:-}" = 1 ]; then
    MODEL="$(lpinfo -h "$S" -m | awk '/Zelvo QEL Card Printer/ { print $1; exit }')"
    [ -n "$MODEL" ] || fail "lpinfo -m does not list the driver"
    driver=(-m "$MODEL")
  fi
  # As the README sets a queue up: a printer that drops the connection
  # gets the job back at once, not held for JobRetryInterval.
  "$LPADMIN" -h "$S" -p "$name" -E -v "socket://127.0.0.1:$(cat "$out/port")" "${driver[@]}" \
    -o printer-error-policy=retry-current-job || fail "lpadmin refused queue $name"
}

# start_cupsd [VIRTUAL-PRINTER-OPTIONS...]: the server and queue "card".
start_cupsd() {
  "$CUPSD" -f -c "$T/etc/cupsd.conf" -s "$T/etc/cups-files.conf" >"$T/log/cupsd.out" 2>&1 &
  cupsd_pid=$!
  S="127.0.0.1:$PORT"
  for _ in $(seq 100); do
    lpstat -h "$S" -r 2>/dev/null | grep -q "is running" && break
    sleep 0.1
  done
  lpstat -h "$S" -r 2>/dev/null | grep -q "is running" || fail "cupsd did not start"
  add_queue card "$@"
}

# stop_printers: ends the virtual printers so that their records are complete.
stop_printers() {
  kill "${vp_pids[@]}"
  wait "${vp_pids[@]}" 2>/dev/null || true
  vp_pids=()
}

# make_designs: five designs the printers' records tell apart in $D
# ($T/designs), and $D/five.ras, one card of each. Needs RW, REPO, convert.
make_designs() {
  D="$T/designs"
  mkdir -p "$D"
  local s="$REPO/samples"
  cp "$s/one-sided.png" "$D/1.png"
  cp "$s/two-sided-front.png" "$D/2.png"
  cp "$s/two-sided-back.png" "$D/3.png"
  convert "$s/one-sided.png" -negate "$D/4.png"
  convert "$s/two-sided-front.png" -flop "$D/5.png"
  "$RW" "$D/five.ras" "$D"/{1,2,3,4,5}.png >/dev/null || fail "rasterwrite"
}

printjob() {  # printjob QUEUE [RASTER]: the job id (RASTER: $D/five.ras)
  lp -h "$S" -d "$1" -o document-format=application/vnd.cups-raster "${2:-$D/five.ras}" |
    sed -n 's/^request id is \([^ ]*\) .*/\1/p'
}
reasons() { lpstat -h "$S" -l -p "$1" | tr -s ' \n' ' '; }

wait_done() {  # wait_done JOB-ID [QUEUE]
  local id="$1" q="${2:-card}"
  for _ in $(seq 900); do
    lpstat -h "$S" -W completed -o "$q" 2>/dev/null | grep -q "^$id " && return 0
    lpstat -h "$S" -o "$q" 2>/dev/null | grep -q "^$id " || break
    sleep 0.2
  done
  lpstat -h "$S" -W completed -o "$q" 2>/dev/null | grep -q "^$id " || fail "job $id did not complete"
}

declare -A took
job() {  # job NAME FILE OPTIONS...: prints on queue card and waits
  local name="$1" file="$2" id t0
  shift 2
  t0=$(date +%s%3N)
  id="$(lp -h "$S" -d card "$@" "$file" | sed -n 's/^request id is \([^ ]*\) .*/\1/p')"
  [ -n "$id" ] || fail "lp refused $file"
  wait_done "$id"
  took[$name]=$(($(date +%s%3N) - t0))
}

submitted=()
submit() {  # submit QUEUE FILE OPTIONS...: queues a job without waiting
  local q="$1" file="$2" id
  shift 2
  id="$(lp -h "$S" -d "$q" "$@" "$file" | sed -n 's/^request id is \([^ ]*\) .*/\1/p')"
  [ -n "$id" ] || fail "lp refused $file"
  submitted+=("$id:$q")
}
wait_submitted() {
  local j
  for j in "${submitted[@]}"; do wait_done "${j%%:*}" "${j##*:}"; done
  submitted=()
}
