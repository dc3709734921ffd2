#!/usr/bin/env bash
# The console as users run it, steered with the arrow keys: the real trundelgui on an X
# server of its own (Xvfb), keys typed through the server (xdotool, XTEST), and the bytes
# that reach the simulator's robot on loopback, read from its message log.
#   x-server-keys.sh TRUNDELGUI TRUNDEL-SIM
# Every wait is bounded; everything started here is stopped on the way out.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/helpers.sh"

console="$1"
sim="$2"
test_frame x-server-keys

# An X server of this run, reachable only through its socket.
X_SERVER_PIDS=()
start_x_server "$work" -screen 0 640x480x24 || { pids+=("${X_SERVER_PIDS[@]}"); fail "Xvfb did not start"; }
pids+=("${X_SERVER_PIDS[@]}")

# The simulator's robot logs every message; its camera is not used here.
csv="$work/robot.csv"
"$sim" --robot-port 0 --camera-port 0 --csv "$csv" > "$work/ports" 2> "$work/sim.log" &
pids+=($!)
wait_until 10 grep -q '^robot-port=' "$work/ports" || fail "the simulator did not start"
robot_port="$(sed -n 's/^robot-port=\([0-9]*\) .*/\1/p' "$work/ports")"

# Settings of this run only, with the robot on loopback.
write_settings "$work/config/trundel/registry.reg" 127.0.0.1 1 127.0.0.1 "$robot_port"

# libxkbcommon-x11 hands strndup a buffer with no final null, reading only its length;
# AddressSanitizer's strict string checks would read on past it and stop the console.
ASAN_OPTIONS="${ASAN_OPTIONS:-}:strict_string_checks=0" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb \
  "$console" > "$work/console.log" 2>&1 &
console_pid=$!
pids+=("$console_pid")

# xdotool, given at most 10 s for anything it waits for.
x() {
  timeout 10 xdotool "$@" || fail "xdotool $* failed"
}

# The first window of that name, or nothing.
window_named() {
  timeout 10 xdotool search --name "^$1\$" 2> /dev/null | head -n 1
}
has_window() {
  [ -n "$(window_named "$1")" ]
}
no_window() {
  ! has_window "$1"
}
console_gone() {
  ! kill -0 "$console_pid" 2> /dev/null
}

wait_until 20 has_window TRUNDEL_PPC_GUI || fail "the console's window did not open"
console_window="$(window_named TRUNDEL_PPC_GUI)"

# "ComON", in the middle of the button (dialog units 7,137 34x14; 7/4 pixel each).
x mousemove --window "$console_window" 42 252 click 1
wait_until 10 has_window Connected || fail "no \"Connected\" box after ComON"
x windowfocus --sync "$(window_named Connected)" key Return
wait_until 10 no_window Connected || fail "the box did not close"
x windowfocus --sync "$console_window"

# The last message the robot got, as "0x7c,0x7c".
last_pair() {
  tail -n 1 "$csv" | cut -d, -f3,4
}
last_pair_is() {
  [ "$(last_pair)" = "$1" ]
}
robot_gets() {
  wait_until 5 last_pair_is "$1" || fail "the robot never got $1 (last: $(last_pair))"
}

robot_gets 0x00,0x00

# Up held long enough for the server to repeat it: forward at full speed throughout,
# stopped once it is let go.
x keydown Up
robot_gets 0x7c,0x7c
from="$(wc -l < "$csv")"
sleep 1.5
x keyup Up
robot_gets 0x00,0x00
held="$(tail -n +"$((from + 1))" "$csv" | cut -d, -f3,4 | sed '/^0x00,0x00$/,$d')"
[ "$(grep -c . <<< "$held")" -ge 8 ] || fail "the robot stopped, or got too few messages, while Up was held: $held"
! grep -qv '^0x7c,0x7c$' <<< "$held" || fail "Up held, but the robot got: $(sort -u <<< "$held" | tr '\n' ' ')"

# The slow gear, then two keys at once.
x keydown shift keydown Up
robot_gets 0x5e,0x5e
x keyup Up keyup shift
robot_gets 0x00,0x00

x keydown Up keydown Left
robot_gets 0x40,0x7c
x keyup Left
robot_gets 0x7c,0x7c
x keyup Up
robot_gets 0x00,0x00

# Escape closes the console, which ends with status 0.
x key Escape
wait_until 10 console_gone || fail "the console did not close on Escape"
status=0
wait "$console_pid" || status=$?
[ "$status" -eq 0 ] || fail "the console ended with status $status"
echo "x-server-keys: the arrow keys reached the robot as expected"
