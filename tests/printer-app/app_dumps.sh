#!/usr/bin/env bash
# app_dumps.sh APP VIRTUAL-PRINTER REPO
# Diagnostic dumps: a job that asks for them gets none, anywhere; with the
# printer's setting on, a job's dumps land in a folder of its own below
# the state folder, private to the server's user, and a folder more than a
# day old is gone by then.
set -euo pipefail
APP="$1" VP="$2" REPO="$3"
HERE="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=app_env.sh
. "$HERE/app_env.sh"

start_printer card
start_app
make_pictures "$T" "$REPO/samples"
DUMPS="$T/.config/zelvo-printer-app/dumps"
[ "$(stat -c %a "$DUMPS")" = 700 ] || fail "the dumps folder is open to others: $(stat -c %a "$DUMPS")"
job() {  # job TEST [ipptool -d ...]: the new job's id
  local test="$1"
  shift
  ipptool -t -f "$T/color.jpg" -d SIDES=one-sided "$@" "$PRINTER_URI" "$HERE/$test" 2>/dev/null |
    grep -o 'job-id (integer) = [0-9]*' | tail -1 | cut -d' ' -f4 || true
}
dumped() { find "$T" -name 'testfile_*' -o -name 'test_pwg.raster' | sort; }

# A job's own request: no dump.
id="$(job dump-job.test)"
[ -n "$id" ] || fail "the job was refused"
[ "$(wait_job card "$id")" = completed ] || fail "job $id did not complete"
[ -z "$(dumped)" ] || fail "a job turned dumps on: $(dumped)"
echo "  a job's card-black-check=check: no dump"

# The printer's setting; a folder two days old waits to be removed.
mkdir -p "$DUMPS/9-9"
echo old >"$DUMPS/9-9/testfile_old"
touch -d '2 days ago' "$DUMPS/9-9/testfile_old" "$DUMPS/9-9"
ipptool -t -d CHECK=check "$PRINTER_URI" "$HERE/dump-setting.test" >/dev/null || fail "the setting was refused"
id="$(job print-card.test)"
[ -n "$id" ] || fail "the job was refused"
[ "$(wait_job card "$id")" = completed ] || fail "job $id did not complete"
files="$(dumped)"
[ -n "$files" ] || fail "the printer's setting wrote no dump"
while read -r f; do
  case "$f" in "$DUMPS"/*-"$id"/*) ;; *) fail "a dump outside the job's folder: $f" ;; esac
  [ "$(stat -c %a "$f")" = 600 ] || fail "$f is open to others"
done <<<"$files"
[ "$(stat -c %a "$(dirname "$(head -1 <<<"$files")")")" = 700 ] || fail "the job's dump folder is open to others"
[ ! -e "$DUMPS/9-9" ] || fail "a dump folder two days old is still there"
echo "  the printer's setting: $(wc -l <<<"$files") files in $(dirname "${files%%$'\n'*}" | sed "s|$T/||"), the old folder gone"

cleanup
rm -rf "$T"
echo PASS
