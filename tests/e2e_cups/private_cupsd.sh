# Sourced by the print tests: a private cupsd on loopback printing into the
# virtual printer over socket://. Needs VP (virtual printer), REPO, and the
# filter programs to install as FILTERS=(path...). Sets T (work folder),
# S (server), P (printer record) and defines fail, job, wait_done.

for tool in cupsd lpadmin lp lpstat; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "SKIP: $tool is not installed"; exit 77; }
done
CUPSD="$(command -v cupsd || echo /usr/sbin/cupsd)"
LPADMIN="$(command -v lpadmin || echo /usr/sbin/lpadmin)"
SYSBIN=/usr/lib/cups
[ -x "$SYSBIN/daemon/cups-exec" ] || { echo "SKIP: no $SYSBIN/daemon/cups-exec"; exit 77; }

T="$(mktemp -d "${TMPDIR:-/tmp}/e2e-cups.XXXXXX")"
chmod 755 "$T"
P="$T/printer"
cupsd_pid="" vp_pid=""
cleanup() {
  set +e
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null
  [ -n "$vp_pid" ] && kill "$vp_pid" 2>/dev/null
  wait 2>/dev/null
  return 0
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "kept: $T (cups log in $T/log, printer record in $T/printer)" >&2
  exit 1
}

# The private server: its own folders; filters through the system's
# cups-exec. Filters must be owned by root and not writable by others.
mkdir -p "$T"/{etc/ppd,spool/tmp,cache,state,log,bin/filter,printer,tmp}
chmod 1777 "$T/tmp" "$T/spool/tmp"
chmod 755 "$T"/{etc,spool,cache,state,log,bin,bin/filter,printer}
for d in daemon backend cgi-bin monitor notifier; do ln -s "$SYSBIN/$d" "$T/bin/$d"; done
for f in "$SYSBIN"/filter/*; do ln -s "$f" "$T/bin/filter/"; done
for f in "${FILTERS[@]}"; do install -m 755 "$f" "$T/bin/filter/$(basename "$f")"; done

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
ServerBin $T/bin
CacheDir $T/cache
StateDir $T/state
ErrorLog $T/log/error_log
AccessLog $T/log/access_log
PageLog $T/log/page_log
Sandboxing Relaxed
FileDevice No
CONF

# start_cupsd [VIRTUAL-PRINTER-OPTIONS...]: the printer, the server and the
# queue "card" with the repository's PPD.
start_cupsd() {
  "$VP" socket --out "$P" --port-file "$P/port" --lifetime 600 "$@" >"$T/log/printer.log" 2>&1 &
  vp_pid=$!
  "$CUPSD" -f -c "$T/etc/cupsd.conf" -s "$T/etc/cups-files.conf" >"$T/log/cupsd.out" 2>&1 &
  cupsd_pid=$!
  S="127.0.0.1:$PORT"
  for _ in $(seq 100); do
    [ -s "$P/port" ] && lpstat -h "$S" -r 2>/dev/null | grep -q "is running" && break
    sleep 0.1
  done
  lpstat -h "$S" -r 2>/dev/null | grep -q "is running" || fail "cupsd did not start"
  "$LPADMIN" -h "$S" -p card -E -v "socket://127.0.0.1:$(cat "$P/port")" -P "$REPO/ppd/zelvo-card.ppd" ||
    fail "lpadmin refused the queue"
}

# stop_printer: ends the virtual printer so that its record is complete.
stop_printer() {
  kill "$vp_pid"
  wait "$vp_pid" 2>/dev/null || true
  vp_pid=""
}

wait_done() {  # wait_done JOB-ID
  local id="$1"
  for _ in $(seq 900); do
    lpstat -h "$S" -W completed -o card 2>/dev/null | grep -q "^$id " && return 0
    lpstat -h "$S" -o card 2>/dev/null | grep -q "^$id " || break
    sleep 0.2
  done
  lpstat -h "$S" -W completed -o card 2>/dev/null | grep -q "^$id " || fail "job $id did not complete"
}

declare -A took
job() {  # job NAME FILE OPTIONS...
  local name="$1" file="$2" id t0
  shift 2
  t0=$(date +%s%3N)
  id="$(lp -h "$S" -d card "$@" "$file" | sed -n 's/^request id is \([^ ]*\) .*/\1/p')"
  [ -n "$id" ] || fail "lp refused $file"
  wait_done "$id"
  took[$name]=$(($(date +%s%3N) - t0))
}
