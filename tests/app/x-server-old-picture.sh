#!/usr/bin/env bash
# The console's block once its camera stops, on the X server as users meet it (the
# picture put through shared memory where the server has it): the real trundelgui
# against the simulator's camera on loopback, buttons clicked through the server
# (xdotool). After q the block keeps the camera's picture with a thin border in the
# alert colour; DCS900 again brings the camera's pixels back, exactly as before.
#   on-x-server.sh [-no-shm] bash x-server-old-picture.sh TRUNDELGUI TRUNDEL-SIM
# Every wait is bounded; everything started here is stopped on the way out.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/helpers.sh"

console="$1"
sim="$2"
test_frame x-server-old-picture

[ -n "${DISPLAY:-}" ] || fail "no X server: run it through on-x-server.sh"

# The robot stands still, so the camera's picture does not change.
"$sim" --robot-port 0 --camera-port 0 --fps 25 > "$work/ports" 2> "$work/sim.log" &
pids+=($!)
wait_until 10 grep -qs '^robot-port=' "$work/ports" || fail "the simulator did not start"
robot_port="$(sed -n 's/^robot-port=\([0-9]*\) .*/\1/p' "$work/ports")"
camera_port="$(sed -n 's/.*camera-port=\([0-9]*\).*/\1/p' "$work/ports")"
write_settings "$work/config/trundel/registry.reg" 127.0.0.1 "$camera_port" 127.0.0.1 "$robot_port"
XDG_CONFIG_HOME="$work/config" "$console" >> "$work/console.log" 2>&1 &
console_pid=$!
pids+=("$console_pid")

wait_until 20 has_window TRUNDEL_PPC_GUI || fail "the console's window did not open"
window="$(window_named TRUNDEL_PPC_GUI)"

# The block: the top left 240 x 220 of the window, as 0xRRGGBB text a pixel.
block() {
  xwd -silent -id "$window" > "$work/$1.xwd" &&
    convert "xwd:$work/$1.xwd" -crop 240x220+0+0 +repage -depth 8 "rgb:$work/$1.rgb"
}
pixel() { od -An -tx1 -j $((($2 * 240 + $1) * 3)) -N 3 "$work/$3.rgb" | tr -d ' \n'; }
is_picture() { block "$1" && [ "$(convert -size 240x220 -depth 8 "rgb:$work/$1.rgb" -format '%k' info:)" -gt 50 ]; }

# DCS900 and q, the buttons in the middle (7/4 pixel a dialog unit).
x mousemove --window "$window" 121 236 click 1
x mousemove --window "$window" 300 300
wait_until 10 is_picture before || fail "no picture in the console's block"
sleep 0.5
block before
x mousemove --window "$window" 84 236 click 1
x mousemove --window "$window" 300 300

# The status line's next turn marks the block: its edge one red, the inside as it was.
edge_is_red() {
  block old && local p
  p="$(pixel 0 0 old)"
  [ "$p" != "$(pixel 0 0 before)" ] && [ "$p" = "$(pixel 239 219 old)" ] && [ "$p" = "$(pixel 1 110 old)" ] &&
    [ "$p" = "$(pixel 238 5 old)" ] &&
    [ $((16#${p:0:2})) -gt $((16#${p:2:2} + 60)) ] && [ $((16#${p:0:2})) -gt $((16#${p:4:2} + 60)) ]
}
wait_until 5 edge_is_red || fail "the stopped camera's block has no red border (corner $(pixel 0 0 old), was $(pixel 0 0 before))"
python3 - "$work/before.rgb" "$work/old.rgb" <<'PY' || fail "the picture inside the border changed"
import sys
before, old = (open(name, "rb").read() for name in sys.argv[1:3])
inside = [(x, y) for y in range(2, 218) for x in range(2, 238)]
sys.exit(0 if all(before[(y * 240 + x) * 3:(y * 240 + x) * 3 + 3] == old[(y * 240 + x) * 3:(y * 240 + x) * 3 + 3] for x, y in inside) else 1)
PY

# DCS900 again: the camera's pixels, exactly.
x mousemove --window "$window" 121 236 click 1
x mousemove --window "$window" 300 300
as_before() { block after && cmp -s "$work/before.rgb" "$work/after.rgb"; }
wait_until 10 as_before || fail "the next picture did not bring the camera's pixels back"
echo "x-server-old-picture: the old picture was marked and the next one shown as it came"
