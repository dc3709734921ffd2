#!/usr/bin/env bash
# The real console's picture path, as users run it: trundelgui in an X server of its
# own (Xvfb), fed by the bench's camera on 127.0.0.1 (bench/console), "DCS900" pressed
# with xdotool. Prints the camera tool's figures: the console's and the X server's CPU
# per frame, a bare decode of the same frames, their ratio, and the time from the
# camera's last write of a frame to the console's put of it (platform/PutTrace.h).
# TRUNDEL_BENCH_PICTURES=1 also opens the picture window (F2, 640 x 480) and starts a
# recording (Ctrl+R, into the run's own folder) before the measured frames;
# TRUNDEL_BENCH_PICTURES=window only opens the picture window.
# TRUNDEL_BENCH_FRAMES=photo serves a peer encoder's frames (FFmpeg's, from a
# photograph: photo_frames in scripts/helpers.sh) in place of the camera's own.
# TRUNDEL_BENCH_SEGMENTS=1 has the camera write each JPEG in 1448-byte segments, as a
# real link delivers it, and the console's receive thread is counted waking.
#   scripts/measure-console.sh FPS [WARMUP-SECONDS] [SECONDS]
# Expects a build with -DTRUNDEL_BENCH=ON in $TRUNDEL_BENCH_BUILD (default build-bench/)
# and runs what it starts inside the caller's network namespace: bench.sh runs it in a
# private one. TRUNDEL_PERF=FILE records the console with `perf record -g` meanwhile.
# The console's puts are traced only with TRUNDEL_MEASURE=latency (a run of its own,
# whose CPU is not the figure): the trace's writes would be counted as the console's.
# TRUNDEL_VIEWER=gstreamer shows the same frames, served as a standard multipart stream,
# with a lean GStreamer viewer in place of the console (the bench's peer).
# Exit status 0 when it measured, 2 when it could not.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/helpers.sh"
BUILD="${TRUNDEL_BENCH_BUILD:-$root/build-bench}"
fps="${1:?usage: measure-console.sh FPS [WARMUP-SECONDS] [SECONDS]}"
warmup="${2:-2}"
seconds="${3:-10}"
console="$BUILD/app/trundelgui"
camera="$BUILD/bench/console/console_camera"
viewer="${TRUNDEL_VIEWER:-console}"
tools=(xdotool "$console" "$camera")
[ "$viewer" = gstreamer ] && tools+=(gst-launch-1.0)
options=()
[ "${TRUNDEL_BENCH_FRAMES:-own}" = photo ] && tools+=(convert ffmpeg)
measure_frame measure-console.sh "${tools[@]}"
if [ "${TRUNDEL_BENCH_FRAMES:-own}" = photo ]; then
  photo_frames "$work/frames" 320 240 50 || { echo "measure-console.sh: no photograph's frames" >&2; exit 2; }
  options+=(--frames "$work/frames")
fi
[ -n "${TRUNDEL_BENCH_SEGMENTS:-}" ] && options+=(--segments)

"$camera" "$work/port" "$work/pids" "$work/trace" "$fps" "$warmup" "$seconds" "${options[@]}" > "$work/figures" 2> "$work/camera.log" &
camera_pid=$!
pids+=("$camera_pid")
wait_until 30 test -s "$work/port" || { echo "measure-console.sh: the camera did not start" >&2; cat "$work/camera.log" >&2; exit 2; }

if [ "$viewer" = gstreamer ]; then
  gst-launch-1.0 -q souphttpsrc location="http://127.0.0.1:$(cat "$work/port")/stream" ! multipartdemux ! jpegdec ! \
    videoconvert ! ximagesink sync=false > "$work/console.log" 2>&1 &
  console_pid=$!
  pids+=("$console_pid")
  echo "$console_pid $xvfb" > "$work/pids"
else
# The console's settings, private to this run: the camera is ours, the robot unused.
write_settings "$work/config/trundel/registry.reg" 127.0.0.1 "$(cat "$work/port")" 127.0.0.1 9
printf 'XDG_VIDEOS_DIR="%s"\nXDG_PICTURES_DIR="%s"\n' "$work/videos" "$work/videos" > "$work/config/user-dirs.dirs"
trace=()
[ "${TRUNDEL_MEASURE:-cpu}" = latency ] && trace=(TRUNDEL_PUT_TRACE="$work/trace")
env XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb "${trace[@]}" "$console" 2> "$work/console.log" &
console_pid=$!
pids+=("$console_pid")
echo "$console_pid $xvfb" > "$work/pids"

# "DCS900", at the middle of its template rectangle (54, 128, 30, 14 dialog units).
window="$(timeout 20 xdotool search --sync --onlyvisible --name '^TRUNDEL_PPC_GUI$' | head -1)" || true
[ -n "$window" ] || { echo "measure-console.sh: the console's window did not appear" >&2; cat "$work/console.log" >&2; exit 2; }
sleep 0.3
xdotool mousemove --window "$window" 121 236 click 1
fi

if [ -n "${TRUNDEL_BENCH_PICTURES:-}" ]; then
  # With no window manager the keys go to the window that Qt gave the focus.
  xdotool key F2
  timeout 10 xdotool search --sync --onlyvisible --name '^Picture ' > /dev/null ||
    { echo "measure-console.sh: F2 opened no picture window" >&2; exit 2; }
  if [ "$TRUNDEL_BENCH_PICTURES" = window ]; then
    echo "pictures: the picture window open"
  else
    sleep 0.2
    xdotool key ctrl+r
    recording() { compgen -G "$work/videos/trundel/*.mkv" > /dev/null; }
    wait_until 5 recording || { echo "measure-console.sh: Ctrl+R started no recording" >&2; exit 2; }
    echo "pictures: the picture window open and a recording running"
  fi
fi

if [ -n "${TRUNDEL_PERF:-}" ]; then
  sleep "$warmup"
  echo "console-pid: $console_pid"
  perf record -F 10000 -o "$TRUNDEL_PERF" -p "$console_pid" -- sleep "$seconds" > /dev/null 2>&1 || true
fi
status=0
wait "$camera_pid" || status=$?
pids=("${pids[@]/$camera_pid}")
cat "$work/figures"
if [ $status -ne 0 ]; then
  cat "$work/camera.log" "$work/console.log" >&2
  kill -0 "$console_pid" 2>/dev/null || { wait "$console_pid"; echo "measure-console.sh: the viewer ended with status $?" >&2; } || true
  exit 2
fi
