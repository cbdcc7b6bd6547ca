#!/usr/bin/env bash
# Captures the dialog after a completed download against a virtual USB
# printer, under Xvfb: screenshot.sh BUILD_DIR OUT.png
set -euo pipefail
BUILD="$1"
OUT="$(realpath -m "$2")"
SHOT="$(mktemp --suffix=.png)"
trap 'rm -f "$SHOT"' EXIT
QT_QPA_PLATFORM=xcb ZELVO_SHOT="$SHOT" xvfb-run -a -s "-screen 0 800x600x24" \
  "$BUILD/tests/app/test_app_window_e2e"
# No window manager: the dialog sits on a black root; keep the dialog only.
convert "$SHOT" -trim +repage "$OUT"
echo "screenshot: $OUT"
