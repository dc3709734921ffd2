#!/usr/bin/env bash
# trundel-demo passes a signal on: to the console first, which it waits for, then to
# the simulator, and then ends by that same signal, for each of SIGTERM, SIGHUP,
# SIGINT and SIGQUIT. Stand-ins take the two programs' places: each notes the signal
# it got and when it ended.
#   demo-signals.sh TRUNDEL-DEMO
# Every wait is bounded; everything started here is stopped on the way out.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/helpers.sh"

demo="$1"
work="$(mktemp -d)"
demo_pid=""
cleanup() {
  [ -z "$demo_pid" ] || kill -KILL "$demo_pid" 2>/dev/null || true
  # The stand-ins, should the demo have left one behind.
  for pid in $(sed -n 's/^pid //p' "$work/pids" 2>/dev/null); do kill -KILL "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "demo-signals: $*" >&2
  [ -s "$work/notes" ] && { echo "--- notes" >&2; cat "$work/notes" >&2; }
  [ -s "$work/demo.log" ] && { echo "--- trundel-demo" >&2; cat "$work/demo.log" >&2; }
  exit 1
}

# A stand-in: notes "NAME started", then "NAME got SIGNAL" at a signal and ends, the
# console after a short close of its own, as the real one stops its links.
stand_in() {
  cat > "$work/$1" <<EOS
#!/usr/bin/env bash
notes="$work/notes"
[ "$1" = sim ] && echo "robot-port=1 camera-port=2"
for s in TERM HUP INT QUIT; do
  trap "echo '$1 got \$s' >> \$notes; sleep $2; echo '$1 ended' >> \$notes; exit 0" \$s
done
echo "pid \$\$" >> "$work/pids"
echo "$1 started" >> "\$notes"
for i in \$(seq 600); do sleep 0.1; done
EOS
  chmod +x "$work/$1"
}
stand_in console 0.3
stand_in sim 0

both_started() { grep -q 'console started' "$work/notes" 2>/dev/null && grep -q 'sim started' "$work/notes"; }

number() { kill -l "$1"; }
for signal in TERM HUP INT QUIT; do
  : > "$work/notes"
  TRUNDEL_CONSOLE="$work/console" TRUNDEL_SIM="$work/sim" DISPLAY=:0 env --default-signal=INT,QUIT "$demo" > "$work/demo.log" 2>&1 &
  demo_pid=$!  # a script run in the background would otherwise ignore SIGINT and SIGQUIT
  wait_until 5 both_started || fail "SIG$signal: the stand-ins did not start"
  kill -s "$signal" "$demo_pid"
  status=0
  wait "$demo_pid" || status=$?
  demo_pid=""
  expected="console got $signal
console ended
sim got $signal
sim ended"
  [ "$(grep -v started "$work/notes")" = "$expected" ] || fail "SIG$signal: not passed on in order"
  [ "$status" -eq $((128 + $(number "$signal"))) ] || fail "SIG$signal: trundel-demo ended with status $status"
done
echo "demo-signals: each signal went to the console, then to the simulator, and ended trundel-demo"
