#!/usr/bin/env bash
# Runs a command with an X server of its own (Xvfb) as its display, through Qt's xcb
# platform; the server is stopped on the way out.
#   on-x-server.sh [-no-shm] [-wm] COMMAND [ARGS...]
# -no-shm: a server without the MIT-SHM extension.
# -wm: a window manager (openbox) on it too, in charge before the command starts, so
#      that windows are placed, framed and activated as on a desktop.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../../scripts/helpers.sh"
server=()
wm=()
while :; do
  case "${1:-}" in
    -no-shm) server=(-extension MIT-SHM); shift ;;
    -wm) wm=(-wm); shift ;;
    *) break ;;
  esac
done
work="$(mktemp -d)"
X_SERVER_PIDS=()
trap 'kill -TERM "${X_SERVER_PIDS[@]}" 2>/dev/null || true; wait "${X_SERVER_PIDS[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
start_x_server "$work" "${wm[@]}" "${server[@]}" || { echo "on-x-server: no X server" >&2; exit 1; }
# libxkbcommon, which Qt's xcb platform starts with, hands strndup names that end at
# their length, not at a NUL: legal, but the address sanitizer's strict string checks
# (scripts/sanitize.sh) call it an overflow.
[ -n "${ASAN_OPTIONS:-}" ] && export ASAN_OPTIONS="$ASAN_OPTIONS:strict_string_checks=0"
QT_QPA_PLATFORM=xcb "$@"
