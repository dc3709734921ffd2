#!/usr/bin/env bash
# The run command: installs what is missing, builds everything in build/ (Release)
# and starts the console.
#
#   scripts/run.sh [ARGS...]         against trundel-sim, a simulated robot and camera
#                                    on loopback (the default; nothing else is touched)
#   scripts/run.sh --real [ARGS...]  against the robot and camera of your own settings
#                                    ($XDG_CONFIG_HOME/trundel/registry.reg, by default
#                                    ~/.config/trundel/registry.reg)
#   scripts/run.sh --help            this text
#
# ARGS go to trundelgui. With the simulator, the console's settings live in a private
# folder of the build, build/sim-home (XDG_CONFIG_HOME points there), rewritten on each
# run with the simulator's ports; the simulator's log is build/sim-home/sim.log, and
# TRUNDEL_SIM_ARGS passes options to it, for example
#   TRUNDEL_SIM_ARGS="--fps 5 --csv /tmp/robot.csv" scripts/run.sh
# The simulator stops when the console closes. TRUNDEL_BUILD chooses another build folder.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

mode=sim
case "${1:-}" in
  --real) mode=real; shift ;;
  -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"; exit 0 ;;
esac

setup_packages
BUILD="${TRUNDEL_BUILD:-$TRUNDEL_ROOT/build}"
setup_build "$BUILD" -DTRUNDEL_TESTS=OFF

console="$BUILD/app/trundelgui"
sim="$BUILD/sim/trundel-sim"
for program in "$console" "$sim"; do
  [ -x "$program" ] || { echo "run.sh: $program was not built" >&2; exit 1; }
done

if [ "$mode" = real ]; then
  exec "$console" "$@"
fi

home="$BUILD/sim-home"
mkdir -p "$home/trundel"
chmod 700 "$home"
ports="$home/sim.ports"
log="$home/sim.log"
: > "$ports"

sim_args=()
read -r -a sim_args <<< "${TRUNDEL_SIM_ARGS:-}"
"$sim" --robot-port 0 --camera-port 0 "${sim_args[@]}" > "$ports" 2> "$log" &
sim_pid=$!

stop_sim() {
  if kill -0 "$sim_pid" 2>/dev/null; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
}
trap stop_sim EXIT
# Turn the signals into an exit, so that the EXIT trap stops the simulator.
trap 'exit 130' INT
trap 'exit 143' TERM

# The simulator prints "robot-port=N camera-port=N" once both servers listen.
line=""
for _ in $(seq 100); do
  line="$(grep -m1 '^robot-port=[0-9]* camera-port=[0-9]*$' "$ports" || true)"
  [ -n "$line" ] && break
  if ! kill -0 "$sim_pid" 2>/dev/null; then
    cat "$log" >&2
    echo "run.sh: trundel-sim did not start" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$line" ]; then
  echo "run.sh: trundel-sim gave no ports within 10 seconds (see $log)" >&2
  exit 1
fi
robot_port="${line#robot-port=}"
robot_port="${robot_port%% *}"
camera_port="${line##*camera-port=}"

# The registry file in its .reg text form, replaced whole so that no reader sees half.
registry="$home/trundel/registry.reg"
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\trundel\\trundelgui]\n"IP"="127.0.0.1"\n"PORT"=dword:%08x\n"RobotIP"="127.0.0.1"\n"RobotPORT"=dword:%08x\n' \
  "$camera_port" "$robot_port" > "$registry.tmp"
mv -f "$registry.tmp" "$registry"

echo "run.sh: trundel-sim: robot on 127.0.0.1:$robot_port, camera on 127.0.0.1:$camera_port (log: $log)"
set +e
XDG_CONFIG_HOME="$home" "$console" "$@"
status=$?
set -e
exit "$status"
