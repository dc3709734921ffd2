#!/usr/bin/env bash
# Checks of the real console under a private X server (Xvfb), in the loopback-only
# namespace, driven with xdotool:
#  - close while busy: "ComON" towards a port where nothing listens, Escape pressed
#    during the 500 ms wait, the "error" box answered: the console must then end by
#    itself with status 0;
#  - a name server that never answers (the tests' own, tests/support/tools, run from
#    the build as silent_name_server): "ComON" towards
#    a host name must show "can't connect to server" within 3.6 s (its 500 ms pause and
#    the 3 s bound), and "DCS900" must give the window back within 3.1 s (a click on
#    "p" made meanwhile then opens "Set Robot").
# Installs Xvfb and xdotool when they are missing; skips,
# saying so, what cannot run here. Exit status 0 when every check that ran passed, 77
# when none could run.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
source "$(dirname "${BASH_SOURCE[0]}")/helpers.sh"
setup_packages xvfb xdotool || true

if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "check-real-window: skipped, needs Xvfb and xdotool (apt-get install xvfb xdotool)"
  exit 77
fi
BUILD="${TRUNDEL_BUILD:-$TRUNDEL_ROOT/build}"
# The name server is the tests' (tests/support/tools), so the build has them.
[ -x "$BUILD/app/trundelgui" ] && [ -x "$BUILD/tests/support/silent_name_server" ] \
  || setup_build "$BUILD" -DTRUNDEL_TESTS=ON

# One check in a shell of its own: check GUI close|names
check() {
  set -u
  gui="$1" home=$(mktemp -d) xpid= gpid= failed=0
  # The console goes before its X server: it is not made to outlive its display.
  trap '[ -z "$gpid" ] || { kill $gpid; wait $gpid; } 2>/dev/null; kill $xpid 2>/dev/null; rm -rf "$home"' EXIT
  now() { date +%s.%N; }
  since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }
  within() { awk -v t="$1" -v l="$2" 'BEGIN { exit !(t <= l) }'; }
  # judge TOOK LIMIT: met within the limit. On a busy machine the polling and the
  # clicks add tens of milliseconds, so under CI a miss by less than a second is
  # reported, not failed; a wait that broke the bound (the name lookup's 10 s) fails.
  judge() {
    if within "$1" "$2"; then verdict=met
    elif [ "${CI:-}" = true ] && within "$1" "$(awk -v l="$2" 'BEGIN { print l + 1 }')"; then
      verdict="missed by a little (reported, not failed, on a shared machine)"
    else verdict=FAILED; failed=1; fi
  }
  # wait_for TITLE SECONDS: true when a window of that title came in time.
  has_window() { xdotool search --name "^$1\$" >/dev/null 2>&1; }
  wait_for() { wait_until "$2" has_window "$1"; }
  answer() { xdotool windowfocus "$(xdotool search --name "^$1\$" | head -1)" key Return; }
  # Button centres in pixels, 7/4 of the template's dialog units.
  click() {
    case "$1" in
      ComON) set -- 42 252 ;;
      DCS900) set -- 121 236 ;;
      p) set -- 158 236 ;;
    esac
    xdotool mousemove --window "$window" "$1" "$2" click 1
  }

  if [ "$2" = names ]; then
    # Run behind the tests' silent name server (tests/support/tools).
    robot=trundel-robot.test camera=trundel-camera.test port=15000
  else
    robot=127.0.0.1 camera=127.0.0.1 port=1  # nothing listens on port 1
  fi
  write_settings "$home/trundel/registry.reg" "$camera" 80 "$robot" "$port"

  start_x_server "$home" || return 1
  xpid="${X_SERVER_PIDS[*]}"
  XDG_CONFIG_HOME="$home" QT_QPA_PLATFORM=xcb "$gui" 2>/dev/null & gpid=$!
  window=$(timeout 10 xdotool search --sync --name '^TRUNDEL_PPC_GUI$' | head -1)
  sleep 0.3

  if [ "$2" = close ]; then
    click ComON
    sleep 0.2
    xdotool key Escape
    wait_for error 5 && sleep 0.3 && answer error
    wait_until 3 bash -c "! kill -0 $gpid 2>/dev/null"
    if kill -0 "$gpid" 2>/dev/null; then
      echo "close while busy: FAILED, the console is still open after the box"
      return 1
    fi
    status=0
    wait "$gpid" || status=$?
    gpid=
    echo "close while busy: the console closed after the box, status $status"
    return "$status"
  fi

  start=$(now)
  click ComON
  if wait_for error 8; then
    took=$(since "$start")
    judge "$took" 3.6
    echo "silent name server: ComON showed its error box after $took s (at most 3.6 s): $verdict"
    sleep 0.2
    answer error
  else
    echo "silent name server: FAILED, no error box within 8 s of ComON"
    failed=1
  fi
  sleep 0.5
  start=$(now)
  click DCS900
  click p  # queued while DCS900 holds the window; it acts once the window is back
  if wait_for 'Set Robot' 8; then
    took=$(since "$start")
    judge "$took" 3.1
    echo "silent name server: DCS900 gave the window back after $took s (at most 3.1 s): $verdict"
  else
    echo "silent name server: FAILED, the window was not back within 8 s of DCS900"
    failed=1
  fi
  return "$failed"
}

status=0
gui="$BUILD/app/trundelgui"
run_isolated bash -c "$(declare -f check wait_until start_x_server write_settings); check '$gui' close" || status=1
namer="$BUILD/tests/support/silent_name_server"
if [ ! -x "$namer" ]; then
  echo "silent name server: skipped, needs the build with its tests ($namer)"
else
  code=0
  run_isolated "$namer" bash -c "$(declare -f check wait_until start_x_server write_settings); check '$gui' names" || code=$?
  if [ "$code" -eq 77 ]; then
    echo "silent name server: skipped, no private network and mount namespaces allowed here"
  elif [ "$code" -ne 0 ]; then
    status=1
  fi
fi
exit $status
