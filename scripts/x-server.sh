#!/usr/bin/env bash
# start_x_server (scripts/helpers.sh) for a caller that is not a shell script, such as the
# C++ tests' X server fixture: starts the server, writes its process id to DIR/x-server.pid
# once it takes clients (its display number is in DIR/display), then waits for it. A
# TERM, INT or HUP ends both; when the server ends (a test that kills it), so does this.
#   x-server.sh DIR [-wm] [XVFB-ARGS...]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/helpers.sh"
dir="${1:?usage: x-server.sh DIR [-wm] [XVFB-ARGS...]}"
shift
X_SERVER_PIDS=()
stop() {
  kill -TERM "${X_SERVER_PIDS[@]}" 2> /dev/null || true
  wait "${X_SERVER_PIDS[@]}" 2> /dev/null || true
}
trap stop EXIT
trap 'exit 0' TERM INT HUP
start_x_server "$dir" "$@" || exit 1
echo "${X_SERVER_PIDS[0]}" > "$dir/x-server.pid.new"
mv "$dir/x-server.pid.new" "$dir/x-server.pid"
wait "${X_SERVER_PIDS[0]}" || true
