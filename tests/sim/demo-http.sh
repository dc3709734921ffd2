#!/usr/bin/env bash
# trundel-demo with and without --http, its console a stand-in that reads the settings
# file it was given and asks the camera address it names for its answer: with --http
# the address is the URL of the simulator's multipart stream, which answers with one;
# without it the settings file is the one the demo always wrote.
#   demo-http.sh TRUNDEL-DEMO TRUNDEL-SIM
# Every wait is bounded; the demo stops the simulator when the stand-in ends.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/helpers.sh"

demo="$1"
sim="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

fail() {
  echo "demo-http: $*" >&2
  [ -s "$work/home/sim.log" ] && { echo "--- simulator" >&2; tail -n 20 "$work/home/sim.log" >&2; }
  exit 1
}

# The stand-in console: copies the settings file, then, for an http:// address, sends
# the GET an MJPEG client sends and keeps the answer's head and first bytes.
cat > "$work/console" <<'EOF'
#!/usr/bin/env bash
set -euo pipefail
out="$(dirname "$0")"
cp "$XDG_CONFIG_HOME/trundel/registry.reg" "$out/registry.reg"
url="$(sed -n 's/^"IP"="\(http:\/\/[^"]*\)"$/\1/p' "$out/registry.reg")"
[ -n "$url" ] || exit 0
rest="${url#http://}"
hostport="${rest%%/*}"
path="/${rest#*/}"
exec 3<>"/dev/tcp/${hostport%:*}/${hostport##*:}"
printf 'GET %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: demo-http\r\n\r\n' "$path" "$hostport" >&3
timeout 5 head -c 4096 <&3 > "$out/answer" || true
exec 3<&-
EOF
chmod +x "$work/console"

run_demo() {
  rm -rf "$work/home" "$work/registry.reg" "$work/answer"
  TRUNDEL_CONSOLE="$work/console" TRUNDEL_SIM="$sim" TRUNDEL_DEMO_HOME="$work/home" \
    timeout 30 "$demo" "$@" > "$work/demo.out" 2> "$work/demo.err" \
    || fail "trundel-demo $* exited $?: $(cat "$work/demo.err")"
  [ -s "$work/registry.reg" ] || fail "trundel-demo $* started no console"
}

# --http: the URL of the stream, the camera port beside it, and a multipart answer.
run_demo --http
ports="$(grep -m1 '^robot-port=' "$work/home/sim.ports")"
camera_port="${ports##*camera-port=}"
grep -qx "\"IP\"=\"http://127.0.0.1:$camera_port/stream\"" "$work/registry.reg" \
  || fail "--http wrote: $(cat "$work/registry.reg")"
grep -qx "\"PORT\"=dword:$(printf '%08x' "$camera_port")" "$work/registry.reg" \
  || fail "--http: the camera port is not $camera_port: $(cat "$work/registry.reg")"
head -n 1 "$work/answer" | grep -q '^HTTP/1.0 200 OK' || fail "the URL was answered with: $(head -c 200 "$work/answer")"
grep -aqi '^Content-Type: multipart/x-mixed-replace; boundary=trundelsimframe' "$work/answer" \
  || fail "the URL's answer is not the multipart stream: $(head -c 300 "$work/answer")"
grep -aq '^--trundelsimframe' "$work/answer" || fail "no part came at the URL"
grep -q "asks it for http://127.0.0.1:$camera_port/stream" "$work/demo.out" \
  || fail "the demo did not say where the console looks: $(cat "$work/demo.out")"

# Without it: the host and port as always, in the same file.
run_demo
ports="$(grep -m1 '^robot-port=' "$work/home/sim.ports")"
camera_port="${ports##*camera-port=}"
robot_port="${ports%% *}"
robot_port="${robot_port#robot-port=}"
write_settings "$work/expected.reg" 127.0.0.1 "$camera_port" 127.0.0.1 "$robot_port"
cmp -s "$work/registry.reg" "$work/expected.reg" || fail "without --http the settings were: $(cat "$work/registry.reg")"
[ ! -e "$work/answer" ] || fail "without --http the stand-in found an http address"
echo "demo-http: ok"
