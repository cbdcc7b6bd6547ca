#!/usr/bin/env bash
# The demo: prints the sample cards through rastertoqel into the virtual
# printer, keeps what the printer received as pictures, then loads the
# sample firmware into a virtual USB printer.
# usage: tools/demo.sh BUILD_DIR OUT_DIR
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="$(cd "${1:?usage: demo.sh BUILD_DIR OUT_DIR}" && pwd)"
OUT="${2:?usage: demo.sh BUILD_DIR OUT_DIR}"
mkdir -p "$OUT"
OUT="$(cd "$OUT" && pwd)"

VP="$BUILD/tools/virtual-printer/virtual-printer"
RW="$BUILD/tools/rasterwrite/rasterwrite"
FILTER="$BUILD/filter/rastertoqel"
DL="$BUILD/ZHK_Download_App/zelvo-download"
export PPD="$ROOT/ppd/zelvo-card.ppd"
for f in "$VP" "$RW" "$FILTER"; do
  [ -x "$f" ] || { echo "demo: $f is missing; build first (./dev demo does)" >&2; exit 1; }
done

now_ms() { date +%s%3N; }

# print_job NAME FILTER-OPTIONS RASTERWRITE-OPTIONS PICTURE... : one job.
print_job() {
  local name="$1" options="$2" rwopts="$3"; shift 3
  local dir="$OUT/$name"
  rm -rf "$dir"
  mkdir -p "$dir"
  # shellcheck disable=SC2086 # the options are words on purpose
  "$RW" $rwopts "$dir/job.ras" "$@" >/dev/null
  echo "==> $name: printing through rastertoqel (the filter's own pauses take ~10 s)"
  local t0 t1 rc=0
  t0=$(now_ms)
  "$VP" run --out "$dir" --input "$dir/job.ras" --timeout 120 -- \
    "$FILTER" 1 demo "$name" 1 "$options" || rc=$?
  t1=$(now_ms)
  printf '    job time %d.%03d s, filter exit status %d, filter log %s\n' \
    $(((t1 - t0) / 1000)) $(((t1 - t0) % 1000)) "$rc" "$dir/filter-stderr.log"
  [ "$rc" -eq 0 ] || { echo "demo: the filter failed" >&2; exit 1; }
  local card
  for card in "$dir"/card-*; do
    [ -d "$card" ] || { echo "demo: the printer received no card" >&2; exit 1; }
    echo "    $(basename "$card"): $(cd "$card" && ls ./*.png | sed 's|^\./||' | tr '\n' ' ')"
  done
}

S="$ROOT/samples"
print_job one-sided "" "" "$S/one-sided.png"
print_job two-sided "CardBlackExtraction=BlackDots CardBOverlay=MS" "--duplex" \
  "$S/two-sided-front.png" "$S/two-sided-back.png"

# --- the printer application: the sample card through zelvo-printer-app ---
APP="$BUILD/printer-app/zelvo-printer-app"
if [ -x "$APP" ]; then
  AD="$OUT/printer-app"
  rm -rf "$AD"
  mkdir -p "$AD/home" "$AD/printer"
  echo "==> printer-app: zelvo-printer-app on a private port, printing samples/one-sided-portrait.png"
  "$VP" socket --out "$AD/printer" --port-file "$AD/printer/port" --lifetime 300 >"$AD/virtual-printer.log" 2>&1 &
  app_vp=$!
  APORT="$("$VP" free-port)"
  # Everything the app keeps (state, spool, log, control socket) stays in $AD/home.
  HOME="$AD/home" TMPDIR="$AD/home" "$APP" server -o server-port="$APORT" -o listen-hostname=localhost \
    -o server-options=no-tls -o log-level=info -o log-file="$AD/app.log" &
  app_pid=$!
  trap 'kill "$app_pid" "$app_vp" 2>/dev/null || true' EXIT
  for _ in $(seq 100); do
    [ -s "$AD/printer/port" ] && (exec 3<>"/dev/tcp/127.0.0.1/$APORT") 2>/dev/null && break
    sleep 0.1
  done
  app() { HOME="$AD/home" TMPDIR="$AD/home" "$APP" "$@"; }
  app add -u "ipp://localhost:$APORT/ipp/system" -d card -v "socket://127.0.0.1:$(cat "$AD/printer/port")" \
    -m zelvo_card
  echo "    web interface: http://localhost:$APORT/ (while the demo runs)"
  t0=$(now_ms)
  job="$(app submit -u "ipp://localhost:$APORT/ipp/print/card" -o card-front-overlay=none "$S/one-sided-portrait.png")"
  echo "    job $job submitted"
  state=""
  for _ in $(seq 120); do
    state="$(app jobs -u "ipp://localhost:$APORT/ipp/print/card" | awk '{print $2}' | head -1)"
    case "$state" in completed|aborted|canceled) break ;; esac
    sleep 0.5
  done
  t1=$(now_ms)
  printf '    job %s after %d.%03d s; app log %s\n' "$state" $(((t1 - t0) / 1000)) $(((t1 - t0) % 1000)) "$AD/app.log"
  # The web pages as a browser shows them, in English and in Korean.
  CHROMIUM="$(command -v chromium || command -v chromium-browser || true)"
  if [ -n "$CHROMIUM" ]; then
    for page in "en:card/" "en:card/printing" "en:card/supplies" "ko:card/" "ko:card/printing" "ko:card/supplies"; do
      lang="${page%%:*}" path="${page#*:}"
      shot="$AD/web-$lang-$(tr '/' '-' <<<"${path%/}").png"
      timeout 60 "$CHROMIUM" --headless --no-sandbox --disable-gpu --hide-scrollbars --lang="$lang" \
        --accept-lang="$lang" --window-size=1100,1250 --screenshot="$shot" "http://localhost:$APORT/$path" \
        >/dev/null 2>&1 || true
      [ -s "$shot" ] && echo "    web page: $shot"
    done
  else
    echo "    (no chromium: no screenshots of the web pages)"
  fi
  # SIGTERM ends the server within seconds; its shutdown request takes ~25 s.
  kill -TERM "$app_pid"
  wait "$app_pid" 2>/dev/null || true
  kill "$app_vp" 2>/dev/null || true
  wait "$app_vp" 2>/dev/null || true
  trap - EXIT
  [ "$state" = completed ] || { echo "demo: the printer application did not print the card" >&2; exit 1; }
  for card in "$AD/printer"/card-*; do
    echo "    $(basename "$card"): $(cd "$card" && ls ./*.png | sed 's|^\./||' | tr '\n' ' ')"
  done
else
  echo "==> printer-app: skipped, $APP is not built"
fi

# --- firmware download: zelvo-download flash into a virtual USB printer ---
FW="$OUT/firmware"
rm -rf "$FW"
mkdir -p "$FW"
if [ -x "$DL" ]; then
  echo "==> firmware: zelvo-download flash samples/sample.rbn into a virtual USB printer"
  # shellcheck source=../tests/support/vprinter.sh
  . "$ROOT/tests/support/vprinter.sh"
  trap vp_stop EXIT
  vp_start_usb "$FW/tree" "$FW" "$FW/virtual-printer.log" --phase-ms 2000 --restart-ms 3000 --lifetime 180
  rc=0
  ZELVO_SYSFS="$FW/tree/sys" ZELVO_DEVFS="$FW/tree/dev" ZELVO_CONFIG_DIR="$FW/config" \
    "$DL" flash "$S/sample.rbn" --yes || rc=$?
  echo "==> firmware: the version after the update (the virtual printer reports 00000310)"
  ZELVO_SYSFS="$FW/tree/sys" ZELVO_DEVFS="$FW/tree/dev" ZELVO_CONFIG_DIR="$FW/config" \
    "$DL" version || true
  vp_stop
  trap - EXIT
  echo "    zelvo-download exit status $rc; printer traffic in $FW/traffic.json"
else
  echo "==> firmware: skipped, $DL is not built yet"
fi

# --- the dialog: Zelvo_Download under Xvfb, captured during a download and
# with the failure box of a load the printer refuses ---
SHOTS_TEST="$BUILD/tests/app/test_app_window_e2e"
if [ -x "$SHOTS_TEST" ] && command -v xvfb-run >/dev/null && command -v import >/dev/null; then
  echo "==> dialog: Zelvo_Download against a virtual USB printer under Xvfb (~40 s)"
  rm -rf "$OUT/dialog"
  bash "$ROOT/tests/app/screenshot.sh" "$BUILD" "$OUT/dialog" | sed 's/^/    /'
else
  echo "==> dialog: skipped, $SHOTS_TEST, xvfb-run or ImageMagick's import is missing"
fi

echo
echo "Pictures of what the printer received are under $OUT:"
echo "  <job>/card-NNN/front.png, back.png      each card side as the printer lays it down"
echo "  printer-app/printer/card-NNN/            the card printed through zelvo-printer-app"
echo "  <job>/card-NNN/<side>-<panel>.png/.jpg  each panel (colour, black, overlay)"
echo "  <job>/card-NNN/card.json                the blocks of the \"\$PTS\" frame"
echo "  <job>/traffic.json                      every command the printer received, with its time"
echo "  dialog/dialog-download.png              the download dialog while it loads the firmware"
echo "  dialog/dialog-failure.png, -ko.png      the dialog after a failed load (English, Korean)"
