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

# vp_control OUT COMMAND...: hands commands (clear, off [SEC], on, busy SEC)
# to the virtual printer recording into OUT (or to the file given with
# --control: set VP_CONTROL) and waits until it took them (up to 5 s).
vp_control() {
  local f="${VP_CONTROL:-$1/control}" _
  shift
  printf '%s\n' "$@" >"$f.tmp" && mv "$f.tmp" "$f"
  for _ in $(seq 1 50); do
    [ -e "$f" ] || return 0
    sleep 0.1
  done
  echo "virtual printer did not take '$*' from $f" >&2
  return 1
}

# vp_printed OUT: how many cards came out, by the record in OUT.
vp_printed() {
  local n
  n="$(grep -c '"event": "printed"' "$1/cards.jsonl" 2>/dev/null)"
  echo "${n:-0}"
}
# vp_lost OUT: how many cards the printer held when it was switched off.
vp_lost() {
  local n
  n="$(grep -c '"event": "lost"' "$1/cards.jsonl" 2>/dev/null)"
  echo "${n:-0}"
}

# vp_each_once OUT N: true when exactly N designs came out, each once;
# otherwise says what came out.
vp_each_once() {
  local d="$1/designs.txt"
  if [ -f "$d" ] && [ "$(wc -l <"$d")" = "$2" ] && awk '$2 != 1 { bad = 1 } END { exit bad }' "$d"; then
    return 0
  fi
  echo "expected $2 designs once each; designs.txt (hash, cards): $(tr '\n' ';' <"$d" 2>/dev/null)" >&2
  return 1
}
