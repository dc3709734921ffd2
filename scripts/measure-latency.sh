#!/usr/bin/env bash
# The latency from a camera's picture to the screen, for the console and the viewers a
# user would pick instead, on one RTSP stream in one run. The camera is GStreamer's RTSP
# server on 127.0.0.1 (bench/latency/flip_server.py: H.264 from x264enc tuned for zero
# latency, 640 x 480 at 30 a second, one stream shared by every client) whose pictures
# flip from black to white and back at noted instants. Each viewer shows it in an X
# server of its own (Xvfb):
#   console       trundelgui, its camera address the rtsp:// URL, "DCS900" pressed
#   ffplay_low    ffplay -fflags nobuffer -flags low_delay -framedrop
#   ffplay        ffplay as it comes
#   gstreamer     gst-launch-1.0 rtspsrc latency=0 ! decodebin ! videoconvert !
#                 ximagesink sync=false
# bench/latency/latency_watch then measures each viewer's CPU and its X server's per
# picture, and reads the pixels under each viewer's picture every half millisecond:
# the time from a flip handed to the encoder to the pixels changing, median and 95th
# percentile, and from the flip's first packet out of the server (the viewer's own
# share).
#   scripts/measure-latency.sh [WARMUP-SECONDS] [CPU-SECONDS] [WATCH-SECONDS]
# Expects a build with -DTRUNDEL_BENCH=ON in $TRUNDEL_BENCH_BUILD (default build-bench/)
# and runs what it starts inside the caller's network namespace: bench.sh runs it in a
# private one. A console without the rtsp:// road is left out, with the line
# "skipped console: the console has no RTSP road"; the other viewers are measured.
# With TRUNDEL_LATENCY_KEEP naming a folder, the server's flip times and the changes
# seen are copied there (with TRUNDEL_RTSP_TRACE, the console notes its stages).
# Exit status 0 when it measured, 2 when it could not.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/helpers.sh"
BUILD="${TRUNDEL_BENCH_BUILD:-$root/build-bench}"
warmup="${1:-2}"
cpu_seconds="${2:-5}"
watch_seconds="${3:-15}"
console="$BUILD/app/trundelgui"
watch="$BUILD/bench/latency/latency_watch"
server="$root/bench/latency/flip_server.py"
measure_frame measure-latency.sh xdotool ffplay gst-launch-1.0 "$console" "$watch" "$server"

viewers=(ffplay_low ffplay gstreamer)
# The rtsp:// road names its scheme in the program; a console without it would read
# the URL as a host name.
if grep -aqi 'rtsp://' "$console"; then
  viewers=(console "${viewers[@]}")
else
  echo "skipped console: the console has no RTSP road"
fi

# The server, for longer than the run can take (the locating, up to 30 s, and the
# viewers' start included); it ends by itself.
port="$("$watch" free-port)"
url="rtsp://127.0.0.1:$port/flip"
serve_seconds="$(awk -v w="$warmup" -v c="$cpu_seconds" -v s="$watch_seconds" 'BEGIN { print w + c + s + 60 }')"
"$server" "$port" "$serve_seconds" "$work/flips" 2> "$work/server.log" &
pids+=("$!")
wait_until 20 grep -q '^ready' "$work/flips" 2>/dev/null \
  || { echo "measure-latency.sh: the RTSP server did not start" >&2; cat "$work/server.log" >&2; exit 2; }

# Each viewer on an X server of its own, the console's the one measure_frame started.
watched=()
for viewer in "${viewers[@]}"; do
  dir="$work/$viewer"
  mkdir -p "$dir"
  if [ "$viewer" = console ]; then
    display="$DISPLAY" x_pid="$xvfb"
  else
    start_x_server "$dir" || { echo "measure-latency.sh: no X server for $viewer" >&2; exit 2; }
    pids+=("${X_SERVER_PIDS[@]}")
    display="$DISPLAY" x_pid="${X_SERVER_PIDS[0]}"
  fi
  case "$viewer" in
  console)
    # The console's settings, private to this run: the camera address is the URL.
    write_settings "$dir/config/trundel/registry.reg" "$url" "$port" 127.0.0.1 9
    env DISPLAY="$display" XDG_CONFIG_HOME="$dir/config" QT_QPA_PLATFORM=xcb "$console" 2> "$dir/viewer.log" &
    ;;
  ffplay_low)
    env DISPLAY="$display" ffplay -hide_banner -loglevel error -fflags nobuffer -flags low_delay -framedrop "$url" \
      < /dev/null > "$dir/viewer.log" 2>&1 & ;;
  ffplay)
    env DISPLAY="$display" ffplay -hide_banner -loglevel error "$url" < /dev/null > "$dir/viewer.log" 2>&1 & ;;
  gstreamer)
    env DISPLAY="$display" gst-launch-1.0 -q rtspsrc location="$url" latency=0 ! decodebin ! videoconvert ! \
      ximagesink sync=false > "$dir/viewer.log" 2>&1 & ;;
  esac
  viewer_pid=$!
  pids+=("$viewer_pid")
  if [ "$viewer" = console ]; then
    # "DCS900", at the middle of its template rectangle (54, 128, 30, 14 dialog units).
    window="$(DISPLAY="$display" timeout 20 xdotool search --sync --onlyvisible --name '^TRUNDEL_PPC_GUI$' | head -1)" || true
    [ -n "$window" ] || { echo "measure-latency.sh: the console's window did not appear" >&2; cat "$dir/viewer.log" >&2; exit 2; }
    sleep 0.3
    DISPLAY="$display" xdotool mousemove --window "$window" 121 236 click 1
  fi
  watched+=("$viewer,$display,$viewer_pid,$x_pid")
done

echo "url: $url"
status=0
"$watch" run "$work/flips" "$warmup" "$cpu_seconds" "$watch_seconds" "${watched[@]}" 2> "$work/watch.log" || status=$?
# Every change seen, for a look at the raw output.
cat "$work/watch.log" >&2
# For a look at where a viewer's time goes: the server's flip times, beside the changes.
[ -n "${TRUNDEL_LATENCY_KEEP:-}" ] && cp "$work/flips" "$work/watch.log" "$TRUNDEL_LATENCY_KEEP/"
if [ $status -ne 0 ]; then
  for viewer in "${viewers[@]}"; do
    [ -s "$work/$viewer/viewer.log" ] && { echo "--- $viewer" >&2; tail -n 20 "$work/$viewer/viewer.log" >&2; }
  done
  echo "--- server" >&2; tail -n 20 "$work/server.log" >&2
  exit 2
fi
