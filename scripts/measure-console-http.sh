#!/usr/bin/env bash
# The real console on the http road: trundelgui in an X server of its own (Xvfb), its
# camera address the URL of FFmpeg's own MJPEG server on 127.0.0.1, "DCS900" pressed
# with xdotool. FFmpeg makes 60 different 640 x 480 pictures (its test pattern with a
# moving grain, 4:2:0, about 40 KB each) and serves them in a loop at FPS, as
# multipart/x-mixed-replace in chunks. Prints the console's and the X server's CPU per
# frame, the puts of the window, and a bare libjpeg decode of the same frames: paced at
# the same rate beside the console at the same moments, in five pairs, and back to back
# afterwards (bench/console/HttpConsoleMeasure.cpp). TRUNDEL_BENCH_FRAMES=photo serves
# 640 x 480 frames FFmpeg made from a photograph (photo_frames in scripts/helpers.sh) in
# place of its test pattern.
#   scripts/measure-console-http.sh FPS [WARMUP-SECONDS] [SECONDS]
# Expects a build with -DTRUNDEL_BENCH=ON in $TRUNDEL_BENCH_BUILD (default build-bench/)
# and runs what it starts inside the caller's network namespace: bench.sh runs it in a
# private one. TRUNDEL_PERF=FILE records the console with `perf record -g` meanwhile.
# A console built without the http road gets one line,
# "skipped: the console has no HTTP road", and exit status 0.
# Exit status 0 when it measured (or skipped), 2 when it could not.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/helpers.sh"
BUILD="${TRUNDEL_BENCH_BUILD:-$root/build-bench}"
fps="${1:?usage: measure-console-http.sh FPS [WARMUP-SECONDS] [SECONDS]}"
warmup="${2:-2}"
seconds="${3:-10}"
console="$BUILD/app/trundelgui"
measure="$BUILD/bench/console/console_http_measure"
tools=(xdotool ffmpeg ss "$console" "$measure")
[ "${TRUNDEL_BENCH_FRAMES:-own}" = photo ] && tools+=(convert)
measure_frame measure-console-http.sh "${tools[@]}"

# The http road's requests name the program and its version ("trundelgui/1.0.0.1");
# a console without the road has no such text, reads an http:// address as a host
# name and never asks the server.
if ! grep -aq 'trundelgui/[0-9]' "$console"; then
  echo "skipped: the console has no HTTP road"
  exit 0
fi

# The pictures, as single files (the bare decode's input) and as one MJPEG file that
# the server loops over.
mkdir -p "$work/frames"
if [ "${TRUNDEL_BENCH_FRAMES:-own}" = photo ]; then
  photo_frames "$work/frames" 640 480 60 || { echo "measure-console-http.sh: no photograph's frames" >&2; exit 2; }
else
  ffmpeg -nostdin -hide_banner -loglevel error -f lavfi \
    -i "testsrc=size=640x480:rate=$fps,noise=alls=10:allf=t,format=yuvj420p" \
    -frames:v 60 -c:v mjpeg -q:v 4 -f image2 "$work/frames/%03d.jpg" \
    || { echo "measure-console-http.sh: ffmpeg made no pictures" >&2; exit 2; }
fi
cat "$work/frames/"*.jpg > "$work/frames.mjpeg"

# FFmpeg's server takes one client, the console; nothing else may connect to it first,
# so its listening socket is looked for rather than tried.
port="$("$measure" free-port)"
url="http://127.0.0.1:$port/stream"
ffmpeg -nostdin -hide_banner -loglevel error -framerate "$fps" -re -stream_loop -1 -i "$work/frames.mjpeg" \
  -c copy -f mpjpeg -content_type 'multipart/x-mixed-replace;boundary=ffmpeg' -listen 1 "$url" 2> "$work/server.log" &
server=$!
pids+=("$server")
wait_until 10 bash -c "ss -Hltn 'sport = :$port' | grep -q ." \
  || { echo "measure-console-http.sh: FFmpeg's server did not listen" >&2; cat "$work/server.log" >&2; exit 2; }

# The console's settings, private to this run: the camera address is the server's URL.
write_settings "$work/config/trundel/registry.reg" "$url" "$port" 127.0.0.1 9
XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb TRUNDEL_PUT_TRACE="$work/trace" "$console" 2> "$work/console.log" &
console_pid=$!
pids+=("$console_pid")

# "DCS900", at the middle of its template rectangle (54, 128, 30, 14 dialog units).
window="$(timeout 20 xdotool search --sync --onlyvisible --name '^TRUNDEL_PPC_GUI$' | head -1)" || true
[ -n "$window" ] || { echo "measure-console-http.sh: the console's window did not appear" >&2; cat "$work/console.log" >&2; exit 2; }
sleep 0.3
xdotool mousemove --window "$window" 121 236 click 1

# TRUNDEL_PERF=FILE: the console under `perf record -g` from the click to the end of the
# measured window, for the shares of its threads and libraries.
if [ -n "${TRUNDEL_PERF:-}" ]; then
  echo "console-pid: $console_pid"
  perf record -g -F 2000 -o "$TRUNDEL_PERF" -p "$console_pid" -- sleep "$(awk -v w="$warmup" -v s="$seconds" 'BEGIN { print w + s + 1 }')" \
    > /dev/null 2>&1 &
  pids+=("$!")
fi
if ! "$measure" watch "$console_pid" "$xvfb" "$work/trace" "$fps" "$warmup" "$seconds" "$work/frames" > "$work/figures"; then
  echo "--- console" >&2; cat "$work/console.log" >&2
  echo "--- server" >&2; cat "$work/server.log" >&2
  exit 2
fi
echo "url: $url"
cat "$work/figures"

# The bare decode back to back once the console and the server are gone, for as many
# frames as the measured window held.
for pid in "$console_pid" "$server"; do kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
pids=("$xvfb")
count="$(awk -v f="$fps" -v s="$seconds" 'BEGIN { printf "%d", f * s + 0.5 }')"
"$measure" bare "$work/frames" "$fps" "$count" || exit 2
