#!/usr/bin/env bash
# Runs a command with an X server of its own (Xvfb) as its display, through Qt's xcb
# platform; the server is stopped on the way out.
#   on-x-server.sh [-no-shm] [-wm] COMMAND [ARGS...]
# -no-shm: a server without the MIT-SHM extension.
# -wm: a window manager (openbox) on it too, in charge before the command starts, so
#      that windows are placed, framed and activated as on a desktop.
set -euo pipefail
server=()
wm=
while :; do
  case "${1:-}" in
    -no-shm) server=(-extension MIT-SHM); shift ;;
    -wm) wm=1; shift ;;
    *) break ;;
  esac
done
# Whatever stops the setting up says where, rather than ending the script unseen.
trap 'echo "on-x-server: setting up failed at line $LINENO" >&2' ERR
work="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp "${server[@]}" 3> "$work/display" 2> "$work/xvfb.log" &
xvfb=$!
manager=
trap 'kill -TERM $manager $xvfb 2>/dev/null || true; wait $manager $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
for ((tries = 200; tries > 0; tries--)); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || { echo "on-x-server: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
if [ -n "$wm" ]; then
  openbox --sm-disable > "$work/openbox.log" 2>&1 &
  manager=$!
  # Ready once it has taken charge of a new window, as check-desktop.sh waits for it: a
  # window mapped the moment openbox announced itself is now and then left unmanaged.
  # A probe (xclock) not taken within 2 s is made again, at most 5 times.
  ready=
  for _ in 1 2 3 4 5; do
    xclock -name trundel-probe > /dev/null 2>&1 &
    probe=$!
    for ((tries = 40; tries > 0; tries--)); do
      xprop -name trundel-probe WM_STATE 2> /dev/null | grep -q Normal && { ready=1; break; }
      sleep 0.05
    done
    kill "$probe" 2> /dev/null || true  # it may have gone already
    wait "$probe" 2> /dev/null || true
    [ -n "$ready" ] && break
  done
  [ -n "$ready" ] || { echo "on-x-server: openbox did not start" >&2; cat "$work/openbox.log" >&2; exit 1; }
fi
# libxkbcommon, which Qt's xcb platform starts with, hands strndup names that end at
# their length, not at a NUL: legal, but the address sanitizer's strict string checks
# (scripts/sanitize.sh) call it an overflow.
[ -n "${ASAN_OPTIONS:-}" ] && export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
trap - ERR
QT_QPA_PLATFORM=xcb "$@"
