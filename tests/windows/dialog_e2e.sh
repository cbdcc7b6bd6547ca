#!/usr/bin/env bash
# Zelvo_Download's Win32 window under Wine and Xvfb, driven through a
# whole download from a Korean-named folder against virtual-printer-pipe.exe:
# in English and in Korean at 96 DPI, and in Korean at 144 DPI (the layout
# scaled). The window of each run is saved as SHOTS/Zelvo_Download-LANG-DPIdpi.png.
set -euo pipefail
RUN="$1"     # cmake/wine-run.sh
VP="$2"      # virtual-printer-pipe.exe
TEST="$3"    # test_win32_dialog.exe
SHOTS="$4"
if ! command -v Xvfb >/dev/null; then echo "Xvfb missing"; exit 77; fi
ROOT="$(mktemp -d)"
mkdir -p "$SHOTS"
vp_pid=""
xvfb_pid=""
cleanup() {
  local rc=$?
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  if [ -n "$vp_pid" ]; then
    kill "$vp_pid" 2>/dev/null || true
    wait "$vp_pid" 2>/dev/null || true
  fi
  rm -rf "$ROOT"
  exit "$rc"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# One X server for both runs: Wine's desktop process stays with the display
# it started on.
# ./dev test gives the whole Windows run one (DISPLAY); alone, start one.
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp > "$ROOT/xvfb.log" 2>&1 &
  xvfb_pid=$!
  export DISPLAY="$display"
  for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
fi

# Korean glyphs: the dialog fonts link to Noto Sans CJK KR.
link='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif"; do
  "$RUN" reg add "$link" /v "$face" /t REG_MULTI_SZ /d "NotoSansCJK-Regular.ttc,Noto Sans CJK KR" /f >/dev/null 2>&1
done

# The screen's DPI, as the display settings set it: Wine reads it when a
# program starts.
set_dpi() {
  "$RUN" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
  "$RUN" reg add 'HKCC\Software\Fonts' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}
trap 'rc=$?; set_dpi 96; (exit $rc); cleanup' EXIT

export ZELVO_CONFIG_DIR="Z:$ROOT/config"
# Wine names files in the Unix locale's character set: LOCPATH (from
# ctest) holds the UTF-8 locales.
mkdir -p "$ROOT/펌웨어"
FW="$ROOT/펌웨어/새 펌웨어.rbn"
head -c 2048 /dev/urandom > "$FW"
for run in en_US:en:96 ko_KR:ko:96 ko_KR:ko:144; do
  locale="${run%%:*}"; rest="${run#*:}"; short="${rest%%:*}"; dpi="${rest##*:}"
  set_dpi "$dpi"
  pipe="zelvo-dialog-$$-$short-$dpi"
  "$RUN" "$VP" --pipe "$pipe" --serial 12345678 --phase-ms 600 --restart-ms 500 \
      > "$ROOT/vp-$short.log" 2>&1 < /dev/null &
  vp_pid=$!
  sleep 1
  # The first window of a new Wine desktop can fail to be created while
  # Wine's desktop process is still starting (error 1400): one more try.
  for attempt in 1 2; do
    set +e
    ZELVO_PIPE_PRINTERS="066f:5100:12345678=$pipe" ZELVO_SHOT="Z:$ROOT/shot-$short-$dpi.bmp" \
      ZELVO_EXPECT_DPI="$dpi" LC_ALL="$locale.UTF-8" \
      "$RUN" "$TEST" "Z:$FW" > "$ROOT/dialog-$short-$dpi.out" 2>&1
    rc=$?
    set -e
    grep -q "the dialog did not run" "$ROOT/dialog-$short-$dpi.out" || break
    sleep 2
  done
  kill "$vp_pid" 2>/dev/null || true
  wait "$vp_pid" 2>/dev/null || true
  vp_pid=""
  cat "$ROOT/dialog-$short-$dpi.out"
  [ "$rc" -eq 0 ] || fail "$locale at $dpi DPI: exit $rc"
  [ -s "$ROOT/shot-$short-$dpi.bmp" ] || fail "$locale at $dpi DPI: no screenshot"
  if command -v convert >/dev/null; then
    convert "$ROOT/shot-$short-$dpi.bmp" "$SHOTS/Zelvo_Download-$short-${dpi}dpi.png"
  else
    cp "$ROOT/shot-$short-$dpi.bmp" "$SHOTS/Zelvo_Download-$short-${dpi}dpi.bmp"
  fi
done
echo "screenshots: $SHOTS"
