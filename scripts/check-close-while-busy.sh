#!/usr/bin/env bash
# The real console under a private X server (Xvfb), in the loopback-only namespace:
# "ComON" towards a port where nothing listens, Escape pressed during the 500 ms wait,
# the "error" box answered; the console must then end by itself with status 0.
# Needs Xvfb and xdotool; says so and ends with 77 where they are missing.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "check-close-while-busy: skipped, needs Xvfb and xdotool (apt-get install xvfb xdotool)"
  exit 77
fi
BUILD="${TRUNDEL_BUILD:-$TRUNDEL_ROOT/build}"
[ -x "$BUILD/app/trundelgui" ] || setup_build "$BUILD"

check() {
  local gui="$1" home display=":$((50 + RANDOM % 400))"
  home=$(mktemp -d)
  trap 'kill "${xpid:-}" "${gpid:-}" 2>/dev/null; rm -rf "$home"' RETURN
  mkdir -p "$home/trundel"
  # Port 1 on loopback: nothing listens, so the attempt fails once the pause is over.
  printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\n"RobotIP"="127.0.0.1"\n"RobotPORT"=dword:00000001\n' \
    >"$home/trundel/registry.reg"
  Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 & xpid=$!
  export DISPLAY="$display"
  for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
  XDG_CONFIG_HOME="$home" QT_QPA_PLATFORM=xcb "$gui" 2>/dev/null & gpid=$!
  local window box
  window=$(timeout 10 xdotool search --sync --name '^TRUNDEL_PPC_GUI$' | head -1)
  sleep 0.3
  # "ComON" sits at 7,137 dialog units (12,240 pixels), 60 x 25 pixels.
  xdotool mousemove --window "$window" 42 252 click 1
  sleep 0.2
  xdotool key Escape
  box=$(timeout 5 xdotool search --sync --name '^error$' | head -1)
  sleep 0.3
  xdotool windowfocus "$box" key Return
  for _ in $(seq 30); do kill -0 "$gpid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$gpid" 2>/dev/null; then
    echo "check-close-while-busy: FAILED, the console is still open after the box"
    return 1
  fi
  local status=0
  wait "$gpid" || status=$?
  gpid=
  echo "check-close-while-busy: the console closed after the box, status $status"
  [ "$status" -eq 0 ]
}

run_isolated bash -c "$(declare -f check); check '$BUILD/app/trundelgui'"
