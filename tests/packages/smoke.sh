#!/usr/bin/env bash
# smoke.sh PACKAGES-DIR VIRTUAL-PRINTER REPO
# Installs the .deb files as an administrator does (apt-get install), tries
# the installed programs, purges the packages, and checks that the purge
# left nothing behind: a listing of the root file system taken before the
# install must equal one taken after the purge. Root only, and only on a
# machine where the packages are not installed (their purge would take an
# administrator's own set-up with it).
set -euo pipefail
DEBS="$(cd "$1" && pwd -P)" VP="$2" REPO="$(cd "$3" && pwd -P)"
HERE="$(cd "$(dirname "$0")" && pwd)"
OURS=(printer-driver-zelvo zelvo-printer-app zelvo-download zelvo-download-gui)

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIP: package install test: apt-get install needs root"
  exit 0
fi
for p in "${OURS[@]}"; do
  if [ "$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null)" != "" ] &&
     [ "$(dpkg-query -W -f='${db:Status-Status}' "$p")" != not-installed ]; then
    echo "SKIP: package install test: $p is already on this machine ($(dpkg-query -W -f='${db:Status-Abbrev}' "$p"))"
    exit 0
  fi
done

W="$(mktemp -d "${TMPDIR:-/tmp}/deb-smoke.XXXXXX")"
fail() {
  echo "FAIL: $*" >&2
  echo "kept: $W" >&2
  exit 1
}

# What the listing leaves out, and why:
# - /proc, /sys, /dev, /run: kernel and runtime state (/run is a tmpfs on a
#   booted system; a private printer app's control socket is below $W);
# - /tmp, /var/tmp: every running program's temporary files, this test's too;
# - apt's and dpkg's logs, caches and lists (they record the install);
# - this repository and its other worktrees (builds), and the compiler cache:
#   other builds may write there while the test runs.
prune=(/proc /sys /dev /run /tmp /var/tmp /var/log/apt /var/log/dpkg.log /var/log/alternatives.log
       /var/cache/apt /var/lib/apt "$REPO")
while IFS= read -r wt; do prune+=("$(cd "$wt" 2>/dev/null && pwd -P || echo "$wt")"); done < <(
  git -C "$REPO" worktree list --porcelain 2>/dev/null | sed -n 's/^worktree //p')
if command -v ccache >/dev/null; then prune+=("$(ccache -k cache_dir 2>/dev/null || true)"); fi
snapshot() {
  local expr=() p
  for p in "${prune[@]}"; do [ -n "$p" ] && expr+=(-path "$p" -o); done
  find / -xdev \( "${expr[@]}" -false \) -prune -o -print 2>/dev/null | LC_ALL=C sort >"$1"
}

APT=(env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o DPkg::Lock::Timeout=600)
installed() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' 2>/dev/null | awk '$1 == "ii" { print $2 }' | sort; }
added=()
purge() {
  [ "${#added[@]}" -gt 0 ] || return 0
  "${APT[@]}" purge "${added[@]}" >"$W/purge.log" 2>&1 || { cat "$W/purge.log" >&2; return 1; }
  added=()
}
trap 'purge || true' EXIT

t0=$SECONDS
snapshot "$W/before"
installed >"$W/packages-before"
t1=$SECONDS
# Recommends stay out: this machine keeps exactly the packages it had.
"${APT[@]}" install --no-install-recommends "$DEBS"/*.deb >"$W/install.log" 2>&1 ||
  { cat "$W/install.log" >&2; fail "apt-get install refused the packages"; }
# Everything the install added, dependencies too, goes again at the end.
mapfile -t added < <(installed | comm -13 "$W/packages-before" -)
echo "installed: ${added[*]} ($((SECONDS - t1)) s)"
for p in "${OURS[@]}"; do printf '%s\n' "${added[@]}" | grep -x "$p" >/dev/null || fail "$p was not installed"; done

# The files where their users look for them.
for f in /usr/lib/cups/filter/rastertoqel /usr/lib/cups/filter/imagetoqel /usr/share/ppd/zelvo/zelvo-card.ppd \
         /usr/sbin/zelvo-printer-app /lib/systemd/system/zelvo-printer-app.service \
         /usr/share/zelvo-printer-app/test-card.png /usr/bin/zelvo-download /usr/bin/Zelvo_Download \
         /usr/share/applications/zelvo-download.desktop; do
  [ -e "$f" ] || fail "$f is missing"
done
for f in /usr/lib/cups/filter/rastertoqel /usr/lib/cups/filter/imagetoqel /usr/sbin/zelvo-printer-app \
         /usr/bin/zelvo-download /usr/bin/Zelvo_Download; do
  if ldd "$f" | grep "not found" >/dev/null; then fail "$f misses libraries: $(ldd "$f" | grep "not found")"; fi
done
# Manual pages from the packages themselves: slim images leave them out.
for f in zelvo-printer-app:man8/zelvo-printer-app.8.gz zelvo-download:man1/zelvo-download.1.gz \
         zelvo-download-gui:man1/Zelvo_Download.1.gz; do
  # grep reads the whole list: a quiet grep that stops at the match would
  # end dpkg-deb with SIGPIPE, which pipefail takes for a miss.
  dpkg-deb -c "$DEBS/${f%%:*}"_*.deb | grep "/usr/share/man/${f#*:}$" >/dev/null || fail "${f%%:*} lacks ${f#*:}"
done
[ -L /etc/systemd/system/multi-user.target.wants/zelvo-printer-app.service ] || fail "the service is not enabled"
# The printers' lock folder, shared by the filters (lp) and the app (root).
if command -v systemd-tmpfiles >/dev/null; then
  [ "$(stat -c '%a %U %G' /run/lock/zelvo 2>&1)" = "2775 root lp" ] ||
    fail "/run/lock/zelvo: $(stat -c '%a %U %G' /run/lock/zelvo 2>&1)"
fi
grep -q 'listen-hostname=${LISTEN}' /lib/systemd/system/zelvo-printer-app.service &&
  grep -q '^Environment=LISTEN=localhost$' /lib/systemd/system/zelvo-printer-app.service ||
  fail "the service does not keep to loopback"
version="$(sed -n 's/^project.zelvo VERSION \([0-9.]*\).*/\1/p' "$REPO/CMakeLists.txt")"
[ "$(zelvo-download --version)" = "zelvo-download $version" ] || fail "zelvo-download --version: $(zelvo-download --version)"
[ "$(zelvo-printer-app --version)" = "$version" ] ||
  fail "zelvo-printer-app --version: $(zelvo-printer-app --version 2>&1)"

# The driver through cupsd and the app on a private port, side by side.
bash "$HERE/installed_cups.sh" "$VP" "$REPO" >"$W/cups.log" 2>&1 &
cups_pid=$!
bash "$HERE/installed_app.sh" "$VP" "$REPO" >"$W/app.log" 2>&1 &
app_pid=$!
cups_rc=0 app_rc=0
wait "$cups_pid" || cups_rc=$?
wait "$app_pid" || app_rc=$?
cat "$W/cups.log" "$W/app.log"
[ "$cups_rc" = 0 ] || fail "the installed driver (installed_cups.sh, exit $cups_rc)"
[ "$app_rc" = 0 ] || fail "the installed printer application (installed_app.sh, exit $app_rc)"

# The app as the service runs it (no HOME): its state folder in /var/lib,
# which the purge must remove. Where systemd runs, the install started the
# service itself, and a second instance would share its folder and socket.
if systemctl is-active --quiet zelvo-printer-app 2>/dev/null; then
  sleep 2
else
  port="$("$VP" free-port)"
  env -u HOME /usr/sbin/zelvo-printer-app server -o server-port="$port" -o listen-hostname=localhost \
    >"$W/service.log" 2>&1 &
  svc=$!
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
  kill -TERM "$svc"
  wait "$svc" || true
fi
[ -d /var/lib/zelvo-printer-app ] || fail "the app kept no state in /var/lib/zelvo-printer-app: $(cat "$W/service.log")"

t2=$SECONDS
purge
echo "purged ($((SECONDS - t2)) s)"
[ ! -e /run/lock/zelvo ] || fail "the purge left /run/lock/zelvo"
snapshot "$W/after"
if ! diff "$W/before" "$W/after" >"$W/left"; then
  cat "$W/left" >&2
  fail "the file system differs before the install and after the purge (< before, > after)"
fi
rm -rf "$W"
echo "PASS: packages installed, tried and purged without a trace ($((SECONDS - t0)) s)"
