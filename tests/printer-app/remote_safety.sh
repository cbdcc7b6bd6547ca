#!/usr/bin/env bash
# remote_safety.sh APP VIRTUAL-PRINTER REPO
# The server open to the network, tried from another machine
# (other_machine.sh: a network namespace joined by a veth pair, removed at
# the end): an outsider changes nothing on the web page or through
# IPP (401 without a login, 426 without TLS, 403 for a user who is not an
# administrator), sees no job names, and cannot take the server down with
# deeply nested collections or hundreds of thousands of attributes; an
# administrator still does every action. Logins through the private PAM
# configuration: root is the admin group, daemon a user.
set -euo pipefail
APP="$1" VP="$2" REPO="$3"
HERE="$(cd "$(dirname "$0")" && pwd)"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root for the network namespace"; exit 77; }
for tool in ip unshare nsenter ipptool curl perl convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
ls /lib/*/security/pam_exec.so /usr/lib/*/security/pam_exec.so >/dev/null 2>&1 || { echo "SKIP: pam_exec is missing"; exit 77; }

T="$(mktemp -d "${TMPDIR:-/tmp}/remote.XXXXXX")"
chmod 755 "$T"
# shellcheck source=other_machine.sh
. "$HERE/other_machine.sh"
pids=()
cleanup() {
  set +e
  [ "${#pids[@]}" -gt 0 ] && kill "${pids[@]}" 2>/dev/null
  other_machine_gone
  wait 2>/dev/null
  return 0
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "kept: $T (app log $T/app.log)" >&2
  exit 1
}

other_machine zvs 253
mkdir -p "$T/home" "$T/printer"
private_pam "$T" root:root-secret daemon:daemon-secret

"$VP" socket --out "$T/printer" --port-file "$T/port" --lifetime 900 >"$T/vp.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$T/port" ] && break; sleep 0.1; done
convert "$REPO/samples/one-sided-portrait.png" -quality 90 "$T/card.jpg"

PORT="$("$VP" free-port)"
HOME="$T/home" TMPDIR="$T/home" ZELVO_PAM_CONFDIR="$T/pam" "$APP" server -o server-port="$PORT" \
  -o listen-hostname="$HOST" -o admin-group=root -o auth-service=zelvo-test -o log-level=debug \
  -o log-file="$T/app.log" >"$T/app.out" 2>&1 &
app_pid=$!
pids+=($app_pid)
for _ in $(seq 100); do (exec 3<>"/dev/tcp/$HOST/$PORT") 2>/dev/null && break; sleep 0.1; done
HOME="$T/home" TMPDIR="$T/home" "$APP" add -d card -v "socket://127.0.0.1:$(cat "$T/port")" -m zelvo_card ||
  fail "the control socket refused the printer"
sleep 2
W="$HOST:$PORT"

# A job of daemon's, held so that it stays in the list.
r="$(remote ipptool -T 10 -tv -d USER=daemon -f "$T/card.jpg" "ipps://daemon:daemon-secret@$W/ipp/print/card" \
  "$HERE/access-print.test" 2>&1 || true)"
grep -q '\[PASS\]' <<<"$r" || fail "daemon could not print: $(tail -3 <<<"$r")"

# web [curl options...] URL: the status code of a request from the other
# machine (the page in $T/page).
web() { remote curl -sk -o "$T/page" -w '%{http_code}' "$@" || true; }
# token AUTH: the form's session token, from the page as that login sees it.
token() {
  web "$@" "https://$W/" >/dev/null
  grep -o 'name="session" value="[^"]*"' "$T/page" | head -1 | cut -d'"' -f4
}
ANON_TOKEN="$(token)"
[ -n "$ANON_TOKEN" ] || fail "no form token on the system's page"

# 1. The printer page's actions: 426 over plain HTTP, 401 without a
#    login, 403 for a user; done for the administrator.
actions=(pause-printer resume-printer hold-new-jobs release-held-new-jobs identify-printer print-test-page set-as-default)
for action in "${actions[@]}"; do
  form=(--data-urlencode "session=$ANON_TOKEN" --data-urlencode "action=$action")
  c="$(web "${form[@]}" "http://$W/card/")"
  [ "$c" = 426 ] || fail "$action over HTTP answered $c"
  c="$(web "${form[@]}" "https://$W/card/")"
  [ "$c" = 401 ] || fail "$action without a login answered $c"
  c="$(web -u daemon:daemon-secret "${form[@]}" "https://$W/card/")"
  [ "$c" = 403 ] || fail "$action of a user who is not an administrator answered $c"
done
grep -q 'Test Page' "$T/app.log" && fail "a refused test page made a job"
echo "  web actions: 426 over HTTP, 401 without a login, 403 for a user"

ADMIN_TOKEN="$(token -u root:root-secret)"
declare -A said=(
  [identify-printer]="Printer identified."
  [pause-printer]="Printer paused.|Printer pausing."
  [resume-printer]="Printer resuming."
  [hold-new-jobs]="Holding new jobs."
  [release-held-new-jobs]="Released held new jobs."
  [set-as-default]="Default printer set."
  [print-test-page]="Test page printed."
)
for action in identify-printer pause-printer resume-printer hold-new-jobs release-held-new-jobs set-as-default print-test-page; do
  c="$(web -u root:root-secret --data-urlencode "session=$ADMIN_TOKEN" --data-urlencode "action=$action" "https://$W/card/")"
  banner="$(grep -o '<div class="banner">[^<]*' "$T/page" | cut -d'>' -f2)"
  [ "$c" = 200 ] && grep -qxE "${said[$action]}" <<<"$banner" || fail "the administrator's $action: $c '$banner'"
done
echo "  web actions done for the administrator"

# 2. Job names and owners: not to an outsider, not to another user.
c="$(web "http://$W/card/")"
[ "$c" = 301 ] || fail "the printer page over HTTP answered $c, not a redirect to HTTPS"
c="$(web "https://$W/card/")"
[ "$c" = 401 ] || fail "the printer page without a login answered $c"
for page in / /card/supplies /card/media; do
  web "http://$W$page" >/dev/null
  ! grep -q 'access-test' "$T/page" || fail "the job's name shows on $page"
done
c="$(web -u root:root-secret "https://$W/card/")"
grep -q '<td>access-test</td><td>daemon</td>' "$T/page" || fail "the administrator does not see daemon's job ($c)"
grep -q '<td>Test Page</td><td>root</td>' "$T/page" || fail "the administrator does not see the test page's job"
c="$(web -u daemon:daemon-secret "https://$W/card/")"
grep -q '<td>access-test</td><td>daemon</td>' "$T/page" || fail "daemon does not see their own job ($c)"
! grep -q '<td>root</td>\|<td>Test Page</td>' "$T/page" || fail "daemon sees the administrator's job"
! grep -q 'name="action"' "$T/page" || fail "daemon is offered the administrator's buttons"
echo "  job names: to their owner and the administrator only"

# 3. IPP operations that change the printer: an administrator's.
as() {  # as LOGIN OP: the ipptool report of printer operation OP
  local who="$1" op="$2"
  remote ipptool -T 30 -tv -d OP="$op" "ipps://${who:+$who@}$W/ipp/print/card" "$HERE/printer-op.test" 2>&1 || true
}
for op in Identify-Printer Pause-Printer Resume-Printer Disable-Printer Enable-Printer Hold-New-Jobs Release-Held-New-Jobs; do
  grep -q 'client-error-not-authenticated' <<<"$(as "" "$op")" || fail "$op without a login was not refused"
  grep -q 'client-error-forbidden' <<<"$(as daemon:daemon-secret "$op")" || fail "$op of a user was not refused"
  # The test page may still print: Identify then says busy, past the login.
  r="$(as root:root-secret "$op")"
  grep -q '\[PASS\]' <<<"$r" || { [ "$op" = Identify-Printer ] && grep -q 'got server-error-busy' <<<"$r"; } ||
    fail "the administrator's $op failed: $(tail -3 <<<"$r")"
done
# Plain IPP: libcups takes the 426 to upgrade to TLS, then the login is missing.
r="$(remote ipptool -T 10 -tv -d OP=Identify-Printer "ipp://$W/ipp/print/card" "$HERE/printer-op.test" 2>&1 || true)"
grep -q 'client-error-not-authenticated\|client-error-upgrade-required' <<<"$r" || fail "Identify-Printer over plain IPP: $(tail -3 <<<"$r")"
echo "  IPP printer operations: refused without a login and for a user, done for the administrator"

# 4. Requests built to hurt the IPP reader, from an outsider: refused, and
#    the server goes on answering.
for attack in "nested 8000" "many 600000" "values 600000"; do
  c="$(remote perl "$HERE/ipp_attack.pl" "$HOST" "$PORT" /ipp/print/card $attack)"
  [ "$c" = 400 ] || fail "'$attack' answered $c"
  kill -0 "$app_pid" 2>/dev/null || fail "'$attack' ended the server"
  # Up to two of the status callback's printer queries of 5 s each come first.
  r="$(remote ipptool -T 40 "ipps://$W/ipp/print/card" get-printer-attributes.test 2>&1)" ||
    fail "no answer after '$attack': $r"
done
c="$(remote perl "$HERE/ipp_attack.pl" "$HOST" "$PORT" /ipp/print/card nested 8)"
[ "$c" = 200 ] || fail "eight levels of collections were refused ($c)"
grep -q 'IPP read error (IPP request nests collections too deeply)' "$T/app.log" || fail "no word of the refused nesting"
echo "  8,000 nested collections and 600,000 attributes refused (400), the server up"

cleanup
rm -rf "$T"
echo PASS
