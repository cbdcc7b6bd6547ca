# Sourced by the tests that need a client on another machine: PAPPL counts
# every 127/8 address as local, so the other machine is a network
# namespace (unshare -n) joined to this one by a veth pair. Logins go
# through PAM with a private configuration: pam_exec and a table of test
# passwords for accounts every Debian system has.

# other_machine NAME OCTET: the namespace and the pair, on 10.OCTET.x.0/30;
# sets HOST (this side), PEER (the other), other_pid and other_veth, and
# remote CMD... runs CMD over there. The caller's clean-up calls
# other_machine_gone.
other_machine() {
  other_veth="$1$$"
  other_veth="${other_veth:0:15}"
  local net="10.$2.$((RANDOM % 250)).0"
  HOST="${net%.0}.1" PEER="${net%.0}.2"
  unshare -n sleep 900 &
  other_pid=$!
  sleep 0.2
  kill -0 "$other_pid" 2>/dev/null || { echo "SKIP: no network namespace can be made here"; exit 77; }
  ip link add "$other_veth" type veth peer name "${other_veth}p"
  ip link set "${other_veth}p" netns "$other_pid"
  ip addr add "$HOST/30" dev "$other_veth"
  ip link set "$other_veth" up
  nsenter -t "$other_pid" -n sh -c "ip addr add $PEER/30 dev ${other_veth}p && ip link set ${other_veth}p up && ip link set lo up"
  remote ip route get "$HOST" >/dev/null || fail "the namespace has no route to $HOST"
}
remote() { nsenter -t "$other_pid" -n "$@"; }
other_machine_gone() {
  [ -n "${other_pid:-}" ] && kill "$other_pid" 2>/dev/null
  [ -n "${other_veth:-}" ] && ip link del "$other_veth" 2>/dev/null
  other_pid="" other_veth=""
  return 0
}

# private_pam DIR USER:PASSWORD...: the PAM service "zelvo-test" in DIR
# (the app's ZELVO_PAM_CONFDIR), whose only check is the pairs given.
private_pam() {
  local dir="$1" pair cases=""
  shift
  for pair in "$@"; do cases="$cases${cases:+|}$pair"; done
  mkdir -p "$dir/pam"
  cat >"$dir/check-password" <<SH
#!/bin/sh
read -r password || true
case "\$PAM_USER:\$password" in
  $cases) exit 0 ;;
esac
exit 1
SH
  chmod 755 "$dir/check-password"
  cat >"$dir/pam/zelvo-test" <<PAM
auth required pam_exec.so expose_authtok quiet $dir/check-password
account required pam_permit.so
PAM
}
