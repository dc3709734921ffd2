#!/usr/bin/env bash
# Runs a command with an X server of its own (Xvfb) as its display, through Qt's xcb
# platform; the server is stopped on the way out.
#   on-x-server.sh [-no-shm] COMMAND [ARGS...]
# -no-shm: a server without the MIT-SHM extension.
set -euo pipefail
server=()
[ "${1:-}" = -no-shm ] && { server=(-extension MIT-SHM); shift; }
work="$(mktemp -d)"
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp "${server[@]}" 3> "$work/display" 2> "$work/xvfb.log" &
xvfb=$!
trap 'kill -TERM $xvfb 2>/dev/null || true; wait $xvfb 2>/dev/null || true; rm -rf "$work"' EXIT
for ((tries = 200; tries > 0; tries--)); do
  [ -s "$work/display" ] && break
  sleep 0.05
done
[ -s "$work/display" ] || { echo "on-x-server: Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }
# libxkbcommon, which Qt's xcb platform starts with, hands strndup names that end at
# their length, not at a NUL: legal, but the address sanitizer's strict string checks
# (scripts/sanitize.sh) call it an overflow.
[ -n "${ASAN_OPTIONS:-}" ] && export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb "$@"
