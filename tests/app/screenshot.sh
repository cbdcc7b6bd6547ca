#!/usr/bin/env bash
# Captures the dialog against a virtual USB printer, under Xvfb: during a
# download, after it, and with the failure box of a refused load (English
# and Korean). screenshot.sh BUILD_DIR OUT_DIR
set -euo pipefail
BUILD="$1"
OUT="$(realpath -m "$2")"
mkdir -p "$OUT"
SHOTS="$(mktemp -d)"
trap 'rm -rf "$SHOTS"' EXIT
QT_QPA_PLATFORM=xcb ZELVO_SHOT_DIR="$SHOTS" xvfb-run -a -s "-screen 0 800x600x24" \
  "$BUILD/tests/app/test_app_window_e2e" >"$SHOTS/test.log" 2>&1 || {
  cat "$SHOTS/test.log" >&2
  exit 1
}
# No window manager: the dialog sits on a black root; keep the windows only.
for shot in "$SHOTS"/*.png; do
  convert "$shot" -trim +repage "$OUT/$(basename "$shot")"
  echo "screenshot: $OUT/$(basename "$shot")"
done
