#!/usr/bin/env bash
# Renders zelvo-card-printer.svg into the three PNG sizes PAPPL takes
# (48, 128 and 512 pixels), with Debian's chromium; run after changing the
# drawing and commit the PNGs.
set -euo pipefail
HERE="$(cd "$(dirname "$0")" && pwd)"
W="$(mktemp -d)"
trap 'rm -rf "$W"' EXIT
cp "$HERE/zelvo-card-printer.svg" "$W/"
for pair in sm:48 md:128 lg:512; do
  name="${pair%%:*}" size="${pair#*:}"
  printf '<html><body style="margin:0"><img src="zelvo-card-printer.svg" width="%s" height="%s" style="display:block"></body></html>' \
    "$size" "$size" >"$W/$name.html"
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --default-background-color=00000000 \
    --window-size="$size,$size" --user-data-dir="$W/profile" --screenshot="$HERE/icon-$name.png" "file://$W/$name.html" \
    >/dev/null 2>&1
done
