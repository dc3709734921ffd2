#!/usr/bin/env bash
# The run command: installs what is missing, builds everything in build/ (Release)
# and starts the console.
#
#   scripts/run.sh [ARGS...]         against trundel-sim, a simulated robot and camera
#                                    on loopback (the default; nothing else is touched)
#   scripts/run.sh --http [ARGS...]  the same, with the console pointed at the simulated
#                                    camera as at any MJPEG camera, by the URL
#                                    http://127.0.0.1:PORT/stream
#   scripts/run.sh --real [ARGS...]  against the robot and camera of your own settings
#                                    ($XDG_CONFIG_HOME/trundel/registry.reg, by default
#                                    ~/.config/trundel/registry.reg)
#   scripts/run.sh --help            this text
#
# ARGS go to trundelgui. With the simulator it runs as the installed trundel-demo does
# (packaging/trundel-demo.in): the console's settings live in a private folder of the
# build, build/sim-home (XDG_CONFIG_HOME points there), rewritten on each run with the
# simulator's ports; the simulator's log is build/sim-home/sim.log, and
# TRUNDEL_SIM_ARGS passes options to it, for example
#   TRUNDEL_SIM_ARGS="--fps 5 --csv /tmp/robot.csv" scripts/run.sh
# The simulator stops when the console closes. A shell without XDG_RUNTIME_DIR gets a
# private runtime folder for the console, as a desktop session gives one.
# TRUNDEL_BUILD chooses another build folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

mode=sim
demo_args=()
case "${1:-}" in
  --real) mode=real; shift ;;
  --http) demo_args=(--http); shift ;;
  -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"; exit 0 ;;
esac

setup_packages
BUILD="${TRUNDEL_BUILD:-$TRUNDEL_ROOT/build}"
setup_build "$BUILD" -DTRUNDEL_TESTS=OFF

console="$BUILD/app/trundelgui"
sim="$BUILD/sim/trundel-sim"
for program in "$console" "$sim" "$BUILD/packaging/trundel-demo"; do
  [ -x "$program" ] || { echo "run.sh: $program was not built" >&2; exit 1; }
done

if [ "$mode" = real ]; then
  # A desktop session gives the console a private runtime folder; a shell without one
  # (a container, a remote shell) gets one in the build, so that Qt need not warn.
  runtime="${XDG_RUNTIME_DIR:-}"
  if [ -z "$runtime" ] || [ ! -d "$runtime" ] || [ ! -O "$runtime" ] || [ "$(stat -c %a "$runtime")" != 700 ]; then
    export XDG_RUNTIME_DIR="$BUILD/runtime"
    mkdir -p "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
  fi
  exec "$console" "$@"
fi

# The simulator and the console together, as the installed trundel-demo runs them,
# with the settings and the simulator's log kept in build/sim-home.
TRUNDEL_CONSOLE="$console" TRUNDEL_SIM="$sim" TRUNDEL_DEMO_HOME="$BUILD/sim-home" \
  exec "$BUILD/packaging/trundel-demo" "${demo_args[@]}" -- "$@"
