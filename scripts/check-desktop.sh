#!/usr/bin/env bash
# The desktop check: the console as a user meets it, on an X server (Xvfb, no TCP)
# with a window manager (openbox), started through trundel-demo against the
# simulator, once at 100 % and once at 200 % (Xft.dpi 192). Each time it checks that
# the start is quiet (nothing on standard error before the camera runs, whose decoder
# reports cut frames in lines of its own), that the window is twice as large at
# 200 %, that "ComON" brings the "Connected" box, that a pen at the window's logical
# (120, 50) sends 7C 7C to the robot and lifting it 00 00, that "DCS900" brings a live
# picture (the picture area is not one colour and changes while the robot drives),
# that closing the console stops the simulator, and that the user's own settings
# folder stays untouched. Exits non-zero when a check failed.
#
#   scripts/check-desktop.sh         the programs of the build in build/ (TRUNDEL_BUILD)
#   scripts/check-desktop.sh BIN     trundelgui, trundel-sim and trundel-demo from BIN,
#                                    as package.sh runs it on the unpacked package
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
source "$(dirname "${BASH_SOURCE[0]}")/helpers.sh"

setup_packages xvfb openbox xdotool x11-apps x11-utils

if [ $# -ge 1 ]; then
  demo=("$1/trundel-demo")
  demo_env=()
else
  BUILD="${TRUNDEL_BUILD:-$TRUNDEL_ROOT/build}"
  setup_build "$BUILD" -DTRUNDEL_TESTS=OFF
  demo=("$BUILD/packaging/trundel-demo")
  demo_env=(TRUNDEL_CONSOLE="$BUILD/app/trundelgui" TRUNDEL_SIM="$BUILD/sim/trundel-sim")
fi

failures=0
fail() { echo "check-desktop.sh: FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "check-desktop.sh: ok: $*"; }

work="$(mktemp -d "${TMPDIR:-/tmp}/trundel-desktop.XXXXXX")"
pids=()
finish() {
  stop_all
  [ -n "${TRUNDEL_DESKTOP_KEEP:-}" ] || rm -rf "$work"
}
trap finish EXIT


window_of() { xdotool search --onlyvisible --name "^$1\$" | head -n 1; }
has_window() { [ -n "$(window_of "$1")" ]; }
size_of() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }
csv_has() { grep -q ",$2,$3,[^,]*,[^,]*,1\$" "$1"; }
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }

# The bytes of the picture's rows (the window's top 220 logical rows) in an xwd dump.
picture_bytes() {
  local dump="$1" rows="$2" header colours per_line
  field() { od -An -tu4 --endian=big -j"$1" -N4 "$dump" | tr -d ' '; }
  header="$(field 0)" per_line="$(field 48)" colours="$(field 76)"
  dd if="$dump" iflag=skip_bytes,count_bytes skip=$((header + colours * 12)) count=$((rows * per_line)) bs=64K status=none
}

# check_at SCALE DPI: one run of the console at that scale.
sizes=()
check_at() {
  local scale="$1" dpi="$2" dir="$work/$1x" wid box size
  mkdir -p "$dir"
  X_SERVER_PIDS=()
  local started=0
  start_x_server "$dir" -wm -screen 0 1280x1024x24 2> "$dir/start.log" || started=$?
  pids+=("${X_SERVER_PIDS[@]}")
  [ "$started" -eq 0 ] || { fail "$scale x: $(cat "$dir/start.log")"; return; }
  xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	$dpi"

  # The user's own settings folder: the demo must leave it alone.
  mkdir -p "$dir/user-config"
  env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR "${demo_env[@]}" TRUNDEL_DEMO_HOME="$dir/home" \
    XDG_CONFIG_HOME="$dir/user-config" \
    TRUNDEL_SIM_ARGS="--csv $dir/robot.csv" "${demo[@]}" > "$dir/demo.out" 2> "$dir/demo.err" &
  local demo_pid=$!
  pids+=("$demo_pid")
  wait_until 20 has_window TRUNDEL_PPC_GUI || { fail "$scale x: no console window: $(cat "$dir/demo.err")"; return; }
  wid="$(window_of TRUNDEL_PPC_GUI)"
  size="$(size_of "$wid")"
  sizes+=("$size")
  pass "$scale x: the console is up, $size pixels"

  # ComON: connects to the simulated robot and says so.
  click "$wid" $((42 * scale)) $((252 * scale))
  if wait_until 10 has_window Connected; then
    box="$(window_of Connected)"
    pass "$scale x: \"Connected\" box, $(size_of "$box") pixels"
    xdotool windowactivate --sync "$box" key Return
    wait_until 5 bash -c "! xdotool search --onlyvisible --name '^Connected\$' | grep -q ." || fail "$scale x: the box did not close"
  else
    fail "$scale x: no \"Connected\" box after ComON"
  fi

  # The pen at logical (120, 50): 70 pixels above the centre, full speed forward.
  xdotool mousemove --window "$wid" $((120 * scale)) $((50 * scale)) mousedown 1
  wait_until 5 csv_has "$dir/robot.csv" 0x7c 0x7c && pass "$scale x: the pen at (120, 50) sends 7C 7C" \
    || fail "$scale x: no 7C 7C from the pen at (120, 50)"
  xdotool mouseup 1
  wait_until 5 csv_has "$dir/robot.csv" 0x00 0x00 && pass "$scale x: lifting the pen sends 00 00" \
    || fail "$scale x: no 00 00 after the pen was lifted"

  # Up to here nothing may be said; the camera's decoder has diagnostic lines of its own.
  [ ! -s "$dir/demo.err" ] && pass "$scale x: a quiet start (nothing on standard error)" \
    || fail "$scale x: the start said: $(cat "$dir/demo.err")"

  # DCS900, then the robot drives on: the picture is live.
  click "$wid" $((121 * scale)) $((236 * scale))
  sleep 1
  xdotool mousemove --window "$wid" $((120 * scale)) $((50 * scale)) mousedown 1
  sleep 0.5
  xwd -silent -id "$wid" > "$dir/a.xwd"
  sleep 0.5
  xwd -silent -id "$wid" > "$dir/b.xwd"
  xdotool mouseup 1
  local colours
  colours="$(picture_bytes "$dir/b.xwd" $((220 * scale)) | od -An -v -tx4 -w4 | sort -u | wc -l)"
  if [ "$colours" -gt 50 ] && ! cmp -s <(picture_bytes "$dir/a.xwd" $((220 * scale))) <(picture_bytes "$dir/b.xwd" $((220 * scale))); then
    pass "$scale x: a live picture ($colours colours, changing)"
  else
    fail "$scale x: no live picture ($colours colours)"
  fi

  # Closing the console ends the demo and the simulator.
  xdotool windowactivate --sync "$wid" key Escape
  local status=0
  wait_until 10 bash -c "! kill -0 $demo_pid" || fail "$scale x: trundel-demo still runs after the console closed"
  wait "$demo_pid" || status=$?
  [ "$status" -eq 0 ] && pass "$scale x: the demo ended with the console" || fail "$scale x: trundel-demo exited $status"
  grep -q 'camera sent [1-9][0-9]* frames' "$dir/home/sim.log" && pass "$scale x: the simulator stopped: $(tail -n 1 "$dir/home/sim.log")" \
    || fail "$scale x: the simulator did not end cleanly: $(tail -n 3 "$dir/home/sim.log")"
  [ -z "$(ls -A "$dir/user-config")" ] && pass "$scale x: the user's own settings folder was not touched" \
    || fail "$scale x: the demo wrote into the user's settings folder: $(ls -A "$dir/user-config")"

}

stop_all() {
  local pid
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}

check_at 1 96
stop_all
check_at 2 192
stop_all
if [ ${#sizes[@]} -eq 2 ]; then
  w1="${sizes[0]%x*}" h1="${sizes[0]#*x}" w2="${sizes[1]%x*}" h2="${sizes[1]#*x}"
  [ "$w2" -eq $((2 * w1)) ] && [ "$h2" -eq $((2 * h1)) ] && pass "at 200 % the window is twice its size (${sizes[1]})" \
    || fail "at 200 % the window is ${sizes[1]}, at 100 % ${sizes[0]}"
fi

if [ "$failures" -ne 0 ]; then
  echo "check-desktop.sh: $failures check(s) failed" >&2
  exit 1
fi
echo "check-desktop.sh: the console works on the desktop"
