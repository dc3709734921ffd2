# Shell helpers of the scripts and the shell tests; sourced, never run.
#   wait_until SECONDS COMMAND...   the one wait: COMMAND every 50 ms until it succeeds
#   start_x_server DIR [-wm] [XVFB-ARGS...]
#                                   the one X server starter
#   write_settings FILE ...         the one settings file writer (write-settings.sh)
#   test_frame NAME [LOG...]        a shell test's folder, programs and fail
#   x, window_named, has_window, no_window
#                                   a shell test's xdotool, and its windows by name
#   measure_frame NAME TOOL...      a measuring script's folder, programs and X server
#   photo_frames DIR WIDTH HEIGHT COUNT
#                                   a peer encoder's frames: FFmpeg's, from a photograph

source "$(dirname "${BASH_SOURCE[0]}")/write-settings.sh"

# wait_until SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds; false when
# it has not within SECONDS.
wait_until() {
  local end=$((SECONDS + $1)); shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.05
  done
}

# start_x_server DIR [-wm] [XVFB-ARGS...]: an X server of its own (Xvfb, 800x600 unless
# XVFB-ARGS name a screen, reachable only through its socket), its logs in DIR. The
# server picks its display number (-displayfd), so no other server is ever taken for it;
# DISPLAY is set to it. With -wm a window manager (openbox) is on it too, in charge of
# new windows before this returns. X_SERVER_PIDS holds what it started, for the caller
# to end. False, with the log on standard error, when either did not start.
start_x_server() {
  local dir="$1"; shift
  local wm=
  [ "${1:-}" = -wm ] && { wm=1; shift; }
  local screen=(-screen 0 800x600x24)
  [[ " $* " == *" -screen "* ]] && screen=()
  X_SERVER_PIDS=()
  # -noreset: an X server resets when its last client goes, and a client that connects
  # during the reset (a test's console after its xdotool probe, on a loaded machine) is
  # turned away.
  Xvfb -displayfd 3 -nolisten tcp -noreset "${screen[@]}" "$@" 3> "$dir/display" 2> "$dir/xvfb.log" &
  X_SERVER_PIDS+=($!)
  if ! wait_until 10 grep -q '[0-9]' "$dir/display"; then
    echo "Xvfb did not start: $(cat "$dir/xvfb.log")" >&2
    return 1
  fi
  export DISPLAY=":$(tr -dc 0-9 < "$dir/display")"
  [ -n "$wm" ] || return 0
  openbox --sm-disable > "$dir/openbox.log" 2>&1 &
  X_SERVER_PIDS+=($!)
  # Ready once it has taken charge of a new window: a window mapped the moment openbox
  # announced itself is now and then left unmanaged. A probe (xclock) not taken within
  # 2 s is made again, at most 5 times.
  local probe
  for _ in 1 2 3 4 5; do
    xclock -name trundel-probe > /dev/null 2>&1 &
    probe=$!
    if wait_until 2 bash -c "xprop -name trundel-probe WM_STATE 2>/dev/null | grep -q Normal"; then
      kill "$probe" 2> /dev/null; wait "$probe" 2> /dev/null || true
      return 0
    fi
    kill "$probe" 2> /dev/null; wait "$probe" 2> /dev/null || true
  done
  echo "openbox did not start: $(cat "$dir/openbox.log")" >&2
  return 1
}

# The frame of a shell test: `work`, a folder of its own; `pids`, the programs it
# started, stopped on the way out; `fail MESSAGE`, which shows the tail of every log in
# the folder (and of the LOGS given, relative to it) and ends the test.
#   test_frame NAME [LOG...]
test_frame() {
  TEST_NAME="$1"
  shift
  TEST_LOGS=("$@")
  work="$(mktemp -d)"
  pids=()
  fail() {
    echo "$TEST_NAME: $*" >&2
    local log
    for log in "$work"/*.log "${TEST_LOGS[@]/#/$work/}"; do
      [ -s "$log" ] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }
    done
    exit 1
  }
  trap frame_end EXIT
}

# A shell test's hands on the X server: `x ARGS` runs xdotool, given at most 10 s for
# anything it waits for, and fails the test when it fails; `window_named NAME` the
# first shown window of that name, or nothing; `has_window`, `no_window` for waits.
x() { timeout 10 xdotool "$@" || fail "xdotool $* failed"; }
window_named() { timeout 10 xdotool search --onlyvisible --name "^$1\$" 2> /dev/null | head -n 1; }
has_window() { [ -n "$(window_named "$1")" ]; }
no_window() { ! has_window "$1"; }

# The way out of either frame: every program it started is asked to end, then waited
# for; the folder goes unless KEEP is set.
frame_end() {
  local pid
  for pid in "${pids[@]}"; do [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do [ -n "$pid" ] && wait "$pid" 2>/dev/null || true; done
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}

# The frame of a measuring script (scripts/measure-console*.sh): ends it with status 2,
# naming NAME, when Xvfb or a TOOL is missing; else `work`, a folder of its own, in
# memory where there is such a folder (the console's trace writes then cost little of
# the CPU that is measured); `pids`, the programs it started, stopped on the way out;
# and an X server of its own (`xvfb`, its process), or status 2.
#   measure_frame NAME TOOL...
measure_frame() {
  local name="$1" tool started=0
  shift
  for tool in Xvfb "$@"; do
    command -v "$tool" > /dev/null || { echo "$name: $tool is missing" >&2; exit 2; }
  done
  work="$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)"
  pids=()
  trap frame_end EXIT
  start_x_server "$work" || started=$?
  pids+=("${X_SERVER_PIDS[@]}")
  [ "$started" -eq 0 ] || { echo "$name: no X server" >&2; exit 2; }
  xvfb="${X_SERVER_PIDS[0]}"
}

# photo_frames DIR WIDTH HEIGHT COUNT: COUNT JPEG files DIR/001.jpg... that FFmpeg's own
# encoder made (4:2:0, -q:v 3) from a photograph, ImageMagick's built-in rose over a
# plasma texture, panned across and with a grain that moves from frame to frame, as a
# camera held still sees a scene: at 320 x 240 about 17 KB each. False when either
# program fails.
photo_frames() {
  local dir="$1" width="$2" height="$3" count="$4"
  mkdir -p "$dir"
  convert -seed 7 -size "$((width * 2))x$((height * 2))" plasma:fractal -blur 0x0.6 \
    \( rose: -resize "$((width * 2))x$((height * 2))!" -unsharp 0x3 \) -compose blend -define compose:args=65 \
    -composite "$dir/photo.png" || return 1
  ffmpeg -nostdin -hide_banner -loglevel error -loop 1 -framerate 25 -i "$dir/photo.png" \
    -vf "crop=$width:$height:x='$width/2+$width/3*sin(n/8)':y='$height/2+$height/3*cos(n/11)',noise=alls=10:allf=t,format=yuvj420p" \
    -frames:v "$count" -c:v mjpeg -q:v 3 "$dir/%03d.jpg" || return 1
  rm -f "$dir/photo.png"
}
