#!/usr/bin/env bash
# access_rules.sh APP VIRTUAL-PRINTER REPO
# Who may do what, asked from another machine (other_machine.sh: PAPPL
# counts every 127/8 address as local). Logins go through the private PAM
# configuration for root (the admin group here), daemon and bin.
set -euo pipefail
APP="$1" VP="$2" REPO="$3"
HERE="$(cd "$(dirname "$0")" && pwd)"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root for the network namespace"; exit 77; }
for tool in ip unshare nsenter ipptool convert; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -e /lib/x86_64-linux-gnu/security/pam_exec.so ] || [ -e /usr/lib/x86_64-linux-gnu/security/pam_exec.so ] ||
  ls /lib/*/security/pam_exec.so >/dev/null 2>&1 || { echo "SKIP: pam_exec is missing"; exit 77; }

T="$(mktemp -d "${TMPDIR:-/tmp}/access.XXXXXX")"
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
  echo "kept: $T (app logs app*.log)" >&2
  exit 1
}

other_machine zva 254
private_pam "$T" root:root-secret daemon:daemon-secret bin:bin-secret

"$VP" socket --out "$T/printer" --port-file "$T/port" --lifetime 600 >"$T/vp.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -s "$T/port" ] && break; sleep 0.1; done
convert "$REPO/samples/one-sided-portrait.png" -quality 90 "$T/card.jpg"

# start_app NAME PORT [server options...]: an instance with its own HOME
# (not in a subshell: its pid must reach the clean-up).
start_app() {
  local name="$1" port="$2"
  shift 2
  mkdir -p "$T/$name"
  HOME="$T/$name" TMPDIR="$T/$name" ZELVO_PAM_CONFDIR="$T/pam" "$APP" server -o server-port="$port" \
    -o log-level=debug -o log-file="$T/app-$name.log" "$@" >"$T/app-$name.out" 2>&1 &
  pids+=($!)
}

# 1. Named no address: loopback only.
PORT_LO="$("$VP" free-port)"
start_app quiet "$PORT_LO"
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$PORT_LO") 2>/dev/null && break; sleep 0.1; done
(exec 3<>"/dev/tcp/127.0.0.1/$PORT_LO") 2>/dev/null || fail "the default server is not on localhost"
if remote bash -c "exec 3<>/dev/tcp/$HOST/$PORT_LO" 2>/dev/null; then
  fail "the default server answers another machine"
fi
echo "  default: localhost only"

# 2. Open to the network: logins, admin group root.
PORT="$("$VP" free-port)"
start_app open "$PORT" -o listen-hostname="$HOST" -o admin-group=root -o auth-service=zelvo-test
for _ in $(seq 100); do (exec 3<>"/dev/tcp/$HOST/$PORT") 2>/dev/null && break; sleep 0.1; done
HOME="$T/open" TMPDIR="$T/open" "$APP" add -d card -v "socket://127.0.0.1:$(cat "$T/port")" -m zelvo_card ||
  fail "the control socket refused the administrator"
# PAPPL's own schemes are not the card printer's.
if HOME="$T/open" TMPDIR="$T/open" "$APP" add -d other -v "file:///tmp/x" -m zelvo_card 2>/dev/null; then
  fail "a file:// printer was accepted"
fi
sleep 2

# as USER:PASSWORD TEST [ipptool -d ...]: runs a test from the other
# machine over TLS; prints ipptool's report.
as() {
  local who="$1" test="$2"
  shift 2
  remote ipptool -T 10 -tv -d USER="${who%%:*}" "$@" "ipps://$who@$HOST:$PORT/ipp/print/card" "$HERE/$test" 2>&1 || true
}
ok() { grep -q '\[PASS\]' <<<"$1"; }
denied() { grep -q "client-error-$2" <<<"$1" || fail "$3 was not refused ($2): $(tail -3 <<<"$1")"; }

r="$(remote ipptool -T 10 -tv -d USER=x -d MINE=true "ipps://$HOST:$PORT/ipp/print/card" "$HERE/access-jobs.test" 2>&1 || true)"
denied "$r" not-authenticated "a request without a login"
denied "$(as daemon:wrong access-jobs.test -d MINE=true)" not-authenticated "a wrong password"

r="$(as daemon:daemon-secret access-print.test -f "$T/card.jpg")"
ok "$r" || fail "daemon could not print: $(tail -3 <<<"$r")"
JOB="$(grep -o 'job-id (integer) = [0-9]*' <<<"$r" | head -1 | cut -d' ' -f4)"

# Another user: not the list of everyone's jobs, not daemon's job, and not
# daemon's jobs through my-jobs under daemon's name.
denied "$(as bin:bin-secret access-jobs.test -d MINE=false)" forbidden "bin listing every job"
denied "$(remote ipptool -T 10 -tv -d USER=daemon -d MINE=true "ipps://bin:bin-secret@$HOST:$PORT/ipp/print/card" \
  "$HERE/access-jobs.test" 2>&1 || true)" forbidden "bin listing daemon's jobs as daemon"
r="$(as bin:bin-secret access-jobs.test -d MINE=true)"
ok "$r" || fail "bin could not list their own jobs"
! grep -q 'job-id (integer)' <<<"$r" || fail "bin's own list shows another's job: $r"
for op in Get-Job-Attributes Cancel-Job Release-Job Hold-Job; do
  denied "$(as bin:bin-secret access-job.test -d OP=$op -d JOB="$JOB")" forbidden "bin's $op of daemon's job"
done
denied "$(as bin:bin-secret access-admin.test)" forbidden "bin's Set-Printer-Attributes"

# The owner and the administrator.
r="$(as daemon:daemon-secret access-jobs.test -d MINE=true)"
grep -q "job-id (integer) = $JOB" <<<"$r" || fail "daemon does not see their job"
ok "$(as daemon:daemon-secret access-job.test -d OP=Get-Job-Attributes -d JOB="$JOB")" || fail "daemon's Get-Job-Attributes"
ok "$(as root:root-secret access-admin.test)" || fail "the administrator could not set the location"
r="$(as root:root-secret access-jobs.test -d MINE=false)"
grep -q "job-id (integer) = $JOB" <<<"$r" || fail "the administrator does not see every job"
ok "$(as daemon:daemon-secret access-job.test -d OP=Cancel-Job -d JOB="$JOB")" || fail "daemon could not cancel their job"
echo "  open: logins, own jobs only, administration for the admin group"

# 3. State folders that others prepared are refused.
mkdir -p "$T/shared/.config/zelvo-printer-app"
chmod 777 "$T/shared/.config/zelvo-printer-app"
if HOME="$T/shared" TMPDIR="$T/shared" timeout 10 "$APP" server -o server-port="$("$VP" free-port)" \
  >"$T/shared.out" 2>&1; then
  fail "a folder others may write was taken"
fi
grep -q 'may be written by other users' "$T/shared.out" || fail "no reason given: $(cat "$T/shared.out")"
mkdir -p "$T/theirs/.config/zelvo-printer-app"
chown daemon "$T/theirs/.config/zelvo-printer-app"
chmod 700 "$T/theirs/.config/zelvo-printer-app"
if HOME="$T/theirs" TMPDIR="$T/theirs" timeout 10 "$APP" server -o server-port="$("$VP" free-port)" \
  >"$T/theirs.out" 2>&1; then
  fail "another user's folder was taken"
fi
grep -q 'belongs to another user' "$T/theirs.out" || fail "no reason given: $(cat "$T/theirs.out")"
echo "  state folders of others refused"

cleanup
rm -rf "$T"
echo PASS
