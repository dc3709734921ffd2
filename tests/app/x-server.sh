# The X server of a shell test, sourced by tests/app/x-server-*.sh: Xvfb reachable only
# through its socket, and, for a test that needs one, the openbox window manager. The
# caller defines fail, the array pids (everything here started is added to it) and the
# folder work, and stops what pids holds on its way out.

# waits until COMMAND succeeds, checking every 50 ms for at most SECONDS.
wait_until() {
  local seconds="$1" tries
  shift
  for ((tries = seconds * 20; tries > 0; tries--)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

# start_x_server SCREEN: an X server of this run with one screen (as 640x480x24), its
# display in DISPLAY. Its display number is drawn from a range that X servers picking
# the lowest free number (-displayfd) do not reach, so that one starting or ending
# beside it cannot take or remove its socket; another number is tried when it is taken.
x_server_answers() {
  timeout 5 xdotool getdisplaygeometry > /dev/null 2>&1
}
x_server_settled() {
  ! kill -0 "$xvfb_pid" 2> /dev/null || x_server_answers
}
start_x_server() {
  local attempt
  for ((attempt = 1; ; attempt++)); do
    export DISPLAY=":$((2000 + RANDOM % 20000))"
    Xvfb "$DISPLAY" -screen 0 "$1" -nolisten tcp 2> "$work/xvfb.log" &
    xvfb_pid=$!
    wait_until 10 x_server_settled && kill -0 "$xvfb_pid" 2> /dev/null && break
    kill -TERM "$xvfb_pid" 2> /dev/null || true
    wait "$xvfb_pid" 2> /dev/null || true
    [ "$attempt" -lt 5 ] || fail "Xvfb did not start"
  done
  pids+=("$xvfb_pid")
}

# start_window_manager: openbox on DISPLAY. It is ready once it has taken charge of a
# new window: a probe (xclock) that it has not taken within 2 s is made again, at most
# 5 times.
start_window_manager() {
  local probe ready=1
  openbox --sm-disable > "$work/openbox.log" 2>&1 &
  pids+=($!)
  for _ in 1 2 3 4 5; do
    xclock -name trundel-probe > /dev/null 2>&1 &
    probe=$!
    wait_until 2 bash -c "xprop -name trundel-probe WM_STATE 2> /dev/null | grep -q Normal" && ready=0
    kill "$probe" 2> /dev/null; wait "$probe" 2> /dev/null || true
    [ "$ready" -eq 0 ] && return 0
  done
  fail "openbox did not start"
}
