#!/usr/bin/env bash
# trundel-demo --http as users run it: the real console on an X server of its own
# (Xvfb), its camera address the URL the demo wrote, "DCS900" pressed with xdotool.
# The simulator must see a multipart client and the console's window must take the
# pictures (its puts, noted with TRUNDEL_PUT_TRACE); closing the console ends the demo.
#   demo-http-picture.sh TRUNDEL-DEMO TRUNDELGUI TRUNDEL-SIM
# Every wait is bounded; everything started here is stopped on the way out.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/helpers.sh"

demo="$1"
console="$2"
sim="$3"
test_frame demo-http-picture home/sim.log


X_SERVER_PIDS=()
start_x_server "$work" -screen 0 640x480x24 || { pids+=("${X_SERVER_PIDS[@]}"); fail "Xvfb did not start"; }
pids+=("${X_SERVER_PIDS[@]}")

ASAN_OPTIONS="${ASAN_OPTIONS:-}:strict_string_checks=0" TRUNDEL_CONSOLE="$console" TRUNDEL_SIM="$sim" \
  TRUNDEL_DEMO_HOME="$work/home" TRUNDEL_PUT_TRACE="$work/trace" QT_QPA_PLATFORM=xcb \
  "$demo" --http > "$work/demo.log" 2>&1 &
demo_pid=$!
pids+=("$demo_pid")

window_named() { timeout 10 xdotool search --name "^$1\$" 2>/dev/null | head -n 1; }
has_window() { [ -n "$(window_named "$1")" ]; }
wait_until 20 has_window TRUNDEL_PPC_GUI || fail "the console's window did not open"
window="$(window_named TRUNDEL_PPC_GUI)"
grep -q '^"IP"="http://127.0.0.1:[0-9]*/stream"' "$work/home/trundel/registry.reg" \
  || fail "the settings do not name the stream: $(cat "$work/home/trundel/registry.reg")"

# The window's puts so far (the trace file appears with the first).
puts() { if [ -f "$work/trace" ]; then wc -l < "$work/trace"; else echo 0; fi; }

# "DCS900", in the middle of its button (dialog units 54,128 30x14).
puts_before="$(puts)"
timeout 10 xdotool mousemove --window "$window" 121 236 click 1 || fail "xdotool could not press DCS900"
wait_until 10 grep -q 'camera client [0-9]* streaming multipart$' "$work/home/sim.log" \
  || fail "the console did not ask the simulator for its multipart stream"
pictures_shown() { [ "$(puts)" -ge $((puts_before + 10)) ]; }
wait_until 10 pictures_shown || fail "the window took $(($(puts) - puts_before)) puts after DCS900, not 10"

# Closing the console ends the demo, and the simulator says how many frames it sent.
timeout 10 xdotool windowfocus --sync "$window" key Escape || fail "xdotool could not close the console"
wait_until 10 bash -c "! kill -0 $demo_pid 2>/dev/null" || fail "trundel-demo still runs after the console closed"
status=0
wait "$demo_pid" || status=$?
[ "$status" -eq 0 ] || fail "trundel-demo exited $status"
grep -q 'camera sent [1-9][0-9]* frames' "$work/home/sim.log" || fail "the simulator did not end cleanly"
echo "demo-http-picture: ok"
