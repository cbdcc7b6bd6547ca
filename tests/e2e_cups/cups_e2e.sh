#!/usr/bin/env bash
# cups_e2e.sh VIRTUAL-PRINTER RASTERTOQEL REPO
# Prints through a private cupsd on loopback into the virtual printer
# (socket://), and checks what the printer received.
set -euo pipefail
VP="$1" FILTER="$2" REPO="$3"
for tool in cupsd lpadmin lp lpstat; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "SKIP: $tool is not installed"; exit 77; }
done
CUPSD="$(command -v cupsd || echo /usr/sbin/cupsd)"
LPADMIN="$(command -v lpadmin || echo /usr/sbin/lpadmin)"
SYSBIN=/usr/lib/cups
[ -x "$SYSBIN/daemon/cups-exec" ] || { echo "SKIP: no $SYSBIN/daemon/cups-exec"; exit 77; }

T="$(mktemp -d "${TMPDIR:-/tmp}/e2e-cups.XXXXXX")"
chmod 755 "$T"
cupsd_pid="" vp_pid="" jam_pid=""
cleanup() {
  set +e
  [ -n "$cupsd_pid" ] && kill "$cupsd_pid" 2>/dev/null
  [ -n "$vp_pid" ] && kill "$vp_pid" 2>/dev/null
  [ -n "$jam_pid" ] && kill "$jam_pid" 2>/dev/null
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
install -m 755 "$FILTER" "$T/bin/filter/rastertoqel"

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

# Every answer comes in two pieces 100 ms apart, as TCP segments may.
"$VP" socket --out "$T/printer" --port-file "$T/printer/port" --busy-polls 1 --lifetime 600 \
  --fault '*:split=2,100' >"$T/log/printer.log" 2>&1 &
vp_pid=$!
"$CUPSD" -f -c "$T/etc/cupsd.conf" -s "$T/etc/cups-files.conf" >"$T/log/cupsd.out" 2>&1 &
cupsd_pid=$!
S="127.0.0.1:$PORT"
for _ in $(seq 100); do
  [ -s "$T/printer/port" ] && lpstat -h "$S" -r 2>/dev/null | grep -q "is running" && break
  sleep 0.1
done
lpstat -h "$S" -r 2>/dev/null | grep -q "is running" || fail "cupsd did not start"
PPORT="$(cat "$T/printer/port")"

"$LPADMIN" -h "$S" -p card -E -v "socket://127.0.0.1:$PPORT" -P "$REPO/ppd/zelvo-card.ppd" ||
  fail "lpadmin refused the queue"

# Neutral settings, so the pictures must match the input.
NEUTRAL="-o CardBrightness=50 -o CardContrast=50 -o CardRed=50 -o CardGreen=50 -o CardBlue=50
 -o CardGamma=100 -o CardSaturate=0 -o CardSharpening=-3 -o CardFOverlay=None -o CardBOverlay=None"

wait_done() {  # wait_done JOB-ID [QUEUE]
  local id="$1" q="${2:-card}"
  for _ in $(seq 900); do
    lpstat -h "$S" -W completed -o "$q" 2>/dev/null | grep -q "^$id " && return 0
    lpstat -h "$S" -o "$q" 2>/dev/null | grep -q "^$id " || break
    sleep 0.2
  done
  lpstat -h "$S" -W completed -o "$q" 2>/dev/null | grep -q "^$id " || fail "job $id did not complete"
}

# Jobs: a portrait PNG (the card turned clockwise, as the page lies in the
# printer), a two-page portrait PDF and a two-page landscape PDF as design
# programs save cards. The last one keeps the shifting default colours and
# adds black extraction, so its blocks change and its colours may drift.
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
# shellcheck disable=SC2086
job png "$REPO/samples/one-sided-portrait.png" $NEUTRAL
# shellcheck disable=SC2086
job pdf "$REPO/samples/two-sided.pdf" $NEUTRAL -o sides=two-sided-long-edge
job landscape "$REPO/samples/two-sided-landscape.pdf" -o sides=two-sided-long-edge -o CardBlackExtraction=BlackDots
# CUPS turns print-color-mode=monochrome into ColorModel=Gray, which the PPD
# does not offer: the card must still print (a grey raster would not).
# shellcheck disable=SC2086
job png600 "$REPO/samples/one-sided-portrait.png" $NEUTRAL -o Resolution=600dpi -o print-color-mode=monochrome
echo "job times: PNG ${took[png]} ms, PDF ${took[pdf]} ms, landscape PDF ${took[landscape]} ms," \
  "PNG at 600 dpi ${took[png600]} ms"
kill "$vp_pid"; wait "$vp_pid" 2>/dev/null || true; vp_pid=""

P="$T/printer"
codes() { grep "\"endpoint\": \"$1\"" "$P/traffic.json" | grep -o '"code": "[^"]*"' | cut -d'"' -f4 | tr '\n' ' '; }
field() { grep -o "\"$2\": [a-z0-9]*" "$P/$1/card.json" | cut -d' ' -f2; }
same() {  # same PRINTED ORIGINAL MAX-MEAN
  local r
  r="$("$VP" compare "$P/$1" "$REPO/samples/$2" "$3")" || fail "$1 does not match $2: $r"
  echo "  $1 vs $2: $r"
}

n=0
for j in job1 job2 job3 job4; do
  n=$((n + 1))
  # One card per job: the checks, the card, then status polls to the end.
  [[ "$(codes $j)" =~ ^'$PJS !GVT !CRS $PTS '('$PJS ')+$ ]] || fail "$j traffic: $(codes $j)"
  [ "$(field card-00$n ok)" = true ] || fail "card-00$n malformed: $(cat "$P/card-00$n/card.json")"
done
[ ! -e "$P/card-005" ] || fail "more cards than jobs"

# The producers' page sizes and the filter's single-precision truncation
# agree: every page is exactly the card, full bleed.
sizes="$(grep -o 'test page_\(width\|height\|top\|left\|bottom\): [0-9]*' "$T/log/error_log" | sort | uniq -c | tr -s ' ')"
# Five pages at 300 dpi (PNG, two PDFs of two), one at 600.
for want in "5 test page_width: 643" "5 test page_height: 1013" "1 test page_width: 1286" \
            "1 test page_height: 2026" "6 test page_top: 0" "6 test page_left: 0" "6 test page_bottom: 0"; do
  grep -qx " $want" <<<"$sizes" || fail "page geometry: expected '$want' in: $sizes"
done
if grep 'cupsWidth = ' "$T/log/error_log" | grep -qv 'cupsWidth = \(643\|1286\)$'; then
  fail "a raster width differs from the page"
fi

[ "$(field card-001 twoSided)" = false ] || fail "card-001 should be one-sided"
[ "$(field card-001 overlayFlags)" = 0 ] || fail "card-001 has an overlay"
[ ! -e "$P/card-001/front-black.png" ] || fail "card-001 has a black panel"
same card-001/front.png one-sided.png 12

[ "$(field card-002 twoSided)" = true ] || fail "card-002 should be two-sided"
same card-002/front.png two-sided-front.png 12
same card-002/back.png two-sided-back.png 12

[ "$(field card-003 twoSided)" = true ] || fail "card-003 should be two-sided"
[ "$(field card-003 overlayFlags)" = 3 ] || fail "card-003 lacks the default overlays"
[ -s "$P/card-003/front-black.png" ] && [ -s "$P/card-003/back-black.png" ] || fail "card-003 lacks black panels"
# A card turned the wrong way differs by about 78 here; default colours by far less.
same card-003/front.png two-sided-front.png 30
same card-003/back.png two-sided-back.png 30

[ "$(field card-004 twoSided)" = false ] || fail "card-004 should be one-sided"
same card-004/front.png one-sided.png 12

# What CUPS counted: one page_log line and one impression for the one-sided
# card, two for the two-sided one; the queue knows the ribbon.
# CUPS 2.4 writes one page_log line per job with the total of its PAGE: lines.
pages() { awk -v j="$1" '$1 == "card" && $3 == j { print $6, $7 }' "$T/log/page_log" | tr '\n' ';'; }
[ "$(pages 1)" = "total 1;" ] && [ "$(pages 2)" = "total 2;" ] || fail "page_log: $(cat "$T/log/page_log")"
cat >"$T/attrs.test" <<'TEST'
{
  NAME "attributes"
  OPERATION $op
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job
  ATTR name requesting-user-name $user
  ATTR keyword requested-attributes $what
  STATUS successful-ok
}
TEST
attr() {  # attr OPERATION QUEUE JOB ATTRIBUTE
  ipptool -tv -d op="$1" -d job="$3" -d what="$4" "ipp://$S/printers/$2" "$T/attrs.test" 2>/dev/null |
    sed -n "s/^ *$4 ([^)]*) = //p"
}
[ "$(attr Get-Job-Attributes card 1 job-impressions-completed)" = 1 ] ||
  fail "job 1 impressions: $(attr Get-Job-Attributes card 1 job-impressions-completed)"
[ "$(attr Get-Printer-Attributes card 0 marker-names)" = "YMCKO ribbon" ] ||
  fail "marker-names: $(attr Get-Printer-Attributes card 0 marker-names)"

# A card jams: the job is kept, the queue stops with the reason and the jam
# in words; once the queue is resumed the card prints, once.
J="$T/jam"
mkdir -p "$J" && chmod 755 "$J"
"$VP" socket --out "$J" --port-file "$J/port" --busy-polls 1 --lifetime 600 --fault '$PTS:jam@1' \
  >"$T/log/jam-printer.log" 2>&1 &
jam_pid=$!
for _ in $(seq 100); do [ -s "$J/port" ] && break; sleep 0.1; done
"$LPADMIN" -h "$S" -p jam -E -v "socket://127.0.0.1:$(cat "$J/port")" -P "$REPO/ppd/zelvo-card.ppd" ||
  fail "lpadmin refused the jam queue"
# shellcheck disable=SC2086
id="$(lp -h "$S" -d jam $NEUTRAL "$REPO/samples/one-sided-portrait.png" | sed -n 's/^request id is \([^ ]*\) .*/\1/p')"
for _ in $(seq 300); do
  lpstat -h "$S" -p jam 2>/dev/null | grep -q disabled && break
  sleep 0.2
done
lpstat -h "$S" -p jam | grep -q disabled || fail "the jam did not stop the queue: $(lpstat -h "$S" -p jam)"
echo "  after the jam: $(lpstat -h "$S" -l -p jam | tr -s ' \n' ' ')"
lpstat -h "$S" -W completed -o jam | grep -q "^$id " && fail "the jammed job ended completed"
lpstat -h "$S" -o jam | grep -q "^$id " || fail "the jammed job is gone"
[ "$(attr Get-Printer-Attributes jam 0 printer-state-reasons | grep -c media-jam-error)" = 1 ] ||
  fail "printer-state-reasons: $(attr Get-Printer-Attributes jam 0 printer-state-reasons)"
grep -q "STATE: +media-jam-error" "$T/log/error_log" || fail "no jam reason in error_log"
grep -E "^E .*\[Job ${id##*-}\] Card jammed" "$T/log/error_log" || fail "no E line naming the jam in error_log"
[ -d "$J/jammed-001" ] && [ ! -e "$J/card-001" ] || fail "the jammed card: $(ls "$J")"
cupsenable -h "$S" jam
wait_done "$id" jam
[ "$(find "$J" -maxdepth 1 -name 'card-*' | wc -l)" = 1 ] || fail "after resuming: $(ls "$J")"
[ -z "$(attr Get-Printer-Attributes jam 0 printer-state-reasons | grep -e media-jam-error)" ] ||
  fail "the jam reason stayed: $(attr Get-Printer-Attributes jam 0 printer-state-reasons)"
kill "$jam_pid" 2>/dev/null || true

rm -rf "$T"
echo PASS
