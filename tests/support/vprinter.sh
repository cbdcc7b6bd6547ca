# vprinter.sh: sourced by the shell tests, tools/demo.sh and the benchmark
# scripts; starts and stops the virtual printer (tools/virtual-printer).
# Needs VP (the virtual-printer program) set by the caller.

VP_PID=""

# vp_start_usb ROOT OUT LOG [virtual-printer usb options...]: a virtual USB
# printer tree under ROOT, traffic and cards under OUT, its output in LOG.
# Waits until the printer is ready, then exports ZELVO_SYSFS and
# ZELVO_DEVFS for the tool. Returns 1 (and prints the log) when it did not
# start within 10 s.
vp_start_usb() {
  local root="$1" out="$2" log="$3"
  shift 3
  "$VP" usb --root "$root" --out "$out" "$@" >"$log" 2>&1 &
  VP_PID=$!
  local _
  for _ in $(seq 1 100); do
    [ -f "$root/env" ] && grep -q "ready" "$log" 2>/dev/null && break
    sleep 0.1
  done
  if ! { [ -f "$root/env" ] && grep -q "ready" "$log"; }; then
    echo "virtual printer did not start: $(cat "$log")" >&2
    return 1
  fi
  export ZELVO_SYSFS="$root/sys" ZELVO_DEVFS="$root/dev"
}

# vp_stop: ends the printer vp_start_usb started, if it still runs.
vp_stop() {
  if [ -n "$VP_PID" ]; then
    kill "$VP_PID" 2>/dev/null || true
    wait "$VP_PID" 2>/dev/null || true
    VP_PID=""
  fi
}
