#!/usr/bin/env bash
# The benchmarks: builds them in build-bench/ (Release, -DTRUNDEL_BENCH=ON), runs every
# one in a single run, and has scripts/bench-page.sh write BENCHMARKS.md from what it
# measured: each figure with the machine it ran on, and each goal met or what holds it
# back.
#   scripts/bench.sh [--quick] [--out FILE]
#   --quick     fewer repetitions and shorter runs (CI); the figures are rougher
#   --out FILE  write there instead of BENCHMARKS.md at the top of the repository
# Runs inside a private network namespace that has only loopback, as the tests do. The
# raw output of every measurement is kept in build-bench/bench-results/.
# Exit status: 0 when every goal is met, 1 when one is missed, 2 when a measurement
# could not be made.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

quick=0
out="$TRUNDEL_ROOT/BENCHMARKS.md"
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --out) [ $# -ge 2 ] || { echo "bench.sh: --out needs a file" >&2; exit 2; }; out="$2"; shift ;;
    -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

if [ $quick -eq 1 ]; then
  repetitions=3 min_time=0.05 robot_messages=200 soak_cycles=200 camera_frames=1000 idle_seconds=3
  console_warmup=1 console_seconds=4
else
  repetitions=12 min_time=0.5 robot_messages=500 soak_cycles=1000 camera_frames=3000 idle_seconds=10
  console_warmup=3 console_seconds=20
fi

setup_packages linux-perf gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-base gstreamer1.0-x
BUILD="${TRUNDEL_BENCH_BUILD:-$TRUNDEL_ROOT/build-bench}"
setup_build "$BUILD" -DTRUNDEL_TESTS=ON -DTRUNDEL_BENCH=ON
raw="$BUILD/bench-results"
rm -rf "$raw"
mkdir -p "$raw"

load_start="$(cut -d' ' -f1-3 /proc/loadavg)"
failed=0    # a measurement that could not be made
missed=0    # a goal not met
summary=()  # rows of the goals table
sections=() # the sections after it

# measure NAME COMMAND...: runs the command isolated; its output in $raw/NAME.txt and
# $raw/NAME.err. Shows the output and returns the command's status.
measure() {
  local name="$1"; shift
  echo "== $name"
  local status=0
  run_isolated "$@" > "$raw/$name.txt" 2> "$raw/$name.err" || status=$?
  cat "$raw/$name.txt"
  [ $status -eq 0 ] || cat "$raw/$name.err"
  return $status
}

# gbench NAME BINARY [ARGS...]: a Google Benchmark program, every repetition in
# $raw/NAME.csv. Fails when no result came out.
gbench() {
  local name="$1" binary="$2"; shift 2
  measure "$name" "$binary" --benchmark_repetitions="$repetitions" --benchmark_min_time="$min_time" \
    --benchmark_display_aggregates_only=true --benchmark_out="$raw/$name.csv" --benchmark_out_format=csv "$@" || true
  [ -s "$raw/$name.csv" ] || { echo "bench.sh: $name gave no results" >&2; failed=1; return 1; }
}

# spread CSV BENCHMARK: "min median max" of the CPU times of its repetitions, in ns.
spread() {
  awk -F, -v row="\"$2\"" '
    $1 == row && $9 == "" { t = $4; u = $5
      if (u == "us") t *= 1e3; else if (u == "ms") t *= 1e6; else if (u == "s") t *= 1e9
      v[n++] = t }
    END { if (n == 0) exit 1
      for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (v[j] < v[i]) { x = v[i]; v[i] = v[j]; v[j] = x }
      m = (n % 2) ? v[int(n / 2)] : (v[n / 2 - 1] + v[n / 2]) / 2
      printf "%.6g %.6g %.6g\n", v[0], m, v[n - 1] }' "$1"
}

# goal TEXT FIGURE MET(1/0) WHY [CLOSE(1/0)]: a row of the goals table; WHY is shown
# when the goal is missed, or when the figure lies within 5 % of its limit (CLOSE) on
# either side, since such a figure can land on the other side on the next run.
goal() {
  local verdict="met"
  if [ "$3" != 1 ] && [ "${5:-0}" = 1 ]; then
    verdict="**missed**, by less than 5 %: $4"
  elif [ "$3" != 1 ]; then
    verdict="**missed**: $4"
  elif [ "${5:-0}" = 1 ]; then
    verdict="met, with less than 5 % to spare: $4"
  fi
  [ "$3" = 1 ] || missed=1
  summary+=("| $1 | $2 | $verdict |")
}

# near VALUE LIMIT: 1 when VALUE lies within 5 % of LIMIT.
near() { awk -v v="$1" -v l="$2" 'BEGIN { print (v > 0.95 * l && v < 1.05 * l) ? 1 : 0 }'; }

# Numbers: fmt X [DECIMALS]; us X (ns to µs); ratio A B; le A B (1 when A <= B).
fmt() { awk -v x="$1" -v d="${2:-1}" 'BEGIN { printf "%.*f", d, x }'; }
us() { awk -v x="$1" 'BEGIN { printf "%.1f µs", x / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b) ? 1 : 0 }'; }

# ---- Steering update ----
if gbench steering "$BUILD/bench/bench_steering"; then
  read -r su_min su_med su_max < <(spread "$raw/steering.csv" SteeringUpdate)
  read -r ps_min ps_med ps_max < <(spread "$raw/steering.csv" PenStroke)
  share="$(awk -v t="$ps_med" 'BEGIN { printf "%.1e", t / 10 / 120e6 }')"
  sections+=("## Steering update

One pen position to two speeds and two command bytes (\`RobotDrive::UpdateSteering\`,
positions every 7 pixels over the whole window), and a whole stroke as the console's
handlers make it (\`PenDown\`, 8 \`PenMove\`, \`PenUp\`). CPU time of $repetitions repetitions.

| benchmark | min | median | max |
| --- | --- | --- | --- |
| steering update | $(fmt "$su_min" 2) ns | $(fmt "$su_med" 2) ns | $(fmt "$su_max" 2) ns |
| pen stroke (10 events) | $(fmt "$ps_min") ns | $(fmt "$ps_med") ns | $(fmt "$ps_max") ns |

A pen event costs $share of one 120 ms period of the link.")
  summary+=("| steering update (no goal set) | median $(fmt "$su_med" 2) ns a position | - |")
fi

# ---- Settings query in a large file ----
if gbench registry "$BUILD/bench/bench_registry"; then
  read -r rq_min rq_med rq_max < <(spread "$raw/registry.csv" SettingsQueryIn100KiBFile)
  sections+=("## Settings query in a 100 KiB file

One \`RegQueryValueEx\` as the console's reads make it, in a registry file of 100 KiB
with about 3000 values, the value asked for last: every query reads and parses the
whole file again. CPU time of $repetitions repetitions.

| benchmark | min | median | max |
| --- | --- | --- | --- |
| settings query | $(fmt "$(awk -v x="$rq_min" 'BEGIN { print x / 1e6 }')" 2) ms | $(fmt "$(awk -v x="$rq_med" 'BEGIN { print x / 1e6 }')" 2) ms | $(fmt "$(awk -v x="$rq_max" 'BEGIN { print x / 1e6 }')" 2) ms |")
  goal "settings query, 100 KiB file < 100 ms" "$(fmt "$(awk -v x="$rq_med" 'BEGIN { print x / 1e6 }')" 2) ms" \
    "$(le "$rq_med" 100e6)" "reading and parsing the whole file takes the time" "$(near "$rq_med" 100e6)"
fi

# ---- RGB to DIB ----
if gbench dib_surface "$BUILD/bench/bench_dib_surface"; then
  read -r dib_min dib_med dib_max < <(spread "$raw/dib_surface.csv" RgbToDib)
  read -r cp_min cp_med cp_max < <(spread "$raw/dib_surface.csv" CopyFrame)
  dib_ratio="$(ratio "$dib_med" "$cp_med")"
  sections+=("## RGB-to-DIB conversion

\`DibSurface::DibSetFromRgb\` on one 320 x 240 frame (a fresh bottom-up 24-bit DIB
section, filled upright and blue-green-red, as the display does for every frame),
against \`memcpy\` of the same 230400 bytes: the least that moving the frame's bytes
once costs here. CPU time of $repetitions repetitions.

| benchmark | min | median | max |
| --- | --- | --- | --- |
| RGB to DIB | $(us "$dib_min") | $(us "$dib_med") | $(us "$dib_max") |
| memcpy of the frame | $(us "$cp_min") | $(us "$cp_med") | $(us "$cp_max") |

The conversion takes $dib_ratio times a plain copy (medians).")
  summary+=("| RGB-to-DIB conversion (no goal set) | $(us "$dib_med") a frame, $dib_ratio x memcpy | - |")
fi

# ---- Decode and display against a bare decode ----
if gbench frame_display "$BUILD/bench/bench_frame_display" --benchmark_enable_random_interleaving=true; then
  read -r bare_min bare_med bare_max < <(spread "$raw/frame_display.csv" BM_BareLibjpegDecode)
  read -r both_min both_med both_max < <(spread "$raw/frame_display.csv" BM_DecodeAndShowFrame)
  read -r dec_min dec_med dec_max < <(spread "$raw/frame_display.csv" BM_DecodeJpegFromMemory)
  read -r show_min show_med show_max < <(spread "$raw/frame_display.csv" BM_ShowFrame)
  frame_line="$(sed -n "s/^camera frame: *//p" "$raw/frame_display.err" "$raw/frame_display.txt" | head -1)"
  display_ratio="$(ratio "$both_med" "$bare_med")"
  sections+=("## Decode and display against a bare decode

\`bench_frame_display\` (see bench/README.md): one camera-like 320 x 240 frame
(${frame_line:-a camera-like scene}) decoded by \`DecodeJpegFromMemory\` and shown by
\`ShowFrame\` on a window surface, against libjpeg alone decoding it with the same
parameters into the same area. CPU time of $repetitions repetitions each, in random order.

| benchmark | min | median | max |
| --- | --- | --- | --- |
| bare libjpeg decode | $(us "$bare_min") | $(us "$bare_med") | $(us "$bare_max") |
| decode and show | $(us "$both_min") | $(us "$both_med") | $(us "$both_max") |
| \`DecodeJpegFromMemory\` alone | $(us "$dec_min") | $(us "$dec_med") | $(us "$dec_max") |
| \`ShowFrame\` alone | $(us "$show_min") | $(us "$show_med") | $(us "$show_max") |

Decode and show take $display_ratio times the bare decode (medians).")
  display_why="$(awk -v both="$both_med" -v bare="$bare_med" -v show="$show_med" 'BEGIN {
    printf "of the %.1f µs over the bare decode (a budget of %.1f µs), ShowFrame alone accounts for %.1f µs; the rest, %.1f µs, is the decode running with the cache that the display left (a 230400-byte DIB written and read back and 211 KB of surface written each frame; see bench/README.md)", (both - bare) / 1000, bare * 0.15 / 1000, show / 1000, (both - bare - show) / 1000 }')"
  goal "decode + display <= 1.15 x bare decode" "$display_ratio" "$(le "$display_ratio" 1.15)" "$display_why" \
    "$(near "$display_ratio" 1.15)"
fi

# ---- The camera path ----
measure camera_idle "$BUILD/bench/camera/camera_measure" idle "$idle_seconds" || true
measure camera_stream "$BUILD/bench/camera/camera_measure" stream "$camera_frames" || true
idle_pct="$(sed -n 's/^idle: .*: \([0-9.]*\) % of a core.*/\1/p' "$raw/camera_idle.txt")"
per_frame="$(sed -n 's/^stream: receive thread \([0-9.]*\) us a frame, bare libjpeg decode \([0-9.]*\) us: \([0-9.]*\) times.*/\1 \2 \3/p' "$raw/camera_stream.txt")"
parts="$(sed -n 's/^stream: of which decoding \([0-9.]*\) us, showing \([0-9.]*\) us, receiving and cutting \([0-9.]*\) us.*/\1 \2 \3/p' "$raw/camera_stream.txt")"
memory_line="$(sed -n 's/^stream: resident memory after frames \(.*\) (goal: no growth)$/\1/p' "$raw/camera_stream.txt")"
memory_growth="$(sed -n 's/.*over the last [0-9]* frames \([-+0-9]*\) KiB.*/\1/p' <<< "$memory_line")"
if [ -n "$idle_pct" ] && [ -n "$per_frame" ] && [ -n "$memory_growth" ]; then
  read -r client_us bare_us camera_ratio <<< "$per_frame"
  read -r decode_us show_us cut_us <<< "${parts:-? ? ?}"
  sections+=("## The camera path

\`camera_measure\` (the tool of \`scripts/measure-camera.sh\`): $camera_frames frames of 50
different 320 x 240 pictures served on 127.0.0.1 as fast as the client reads them, each
chunk as one receive, through the real client, decoder and display. The CPU time of the
receive thread per frame against a bare libjpeg decode of the same frames, timed in the
same run; and the CPU of a client whose connection was refused, over $idle_seconds s of waiting.

| | per frame |
| --- | --- |
| receive thread, all of it | $client_us µs |
| of which decoding | $decode_us µs |
| of which showing | $show_us µs |
| of which receiving and cutting | $cut_us µs |
| bare libjpeg decode | $bare_us µs |

The camera path costs $camera_ratio times the bare decode. The idle refused client
takes $idle_pct % of a core. Resident memory after frames $memory_line.")
  camera_why="$(awk -v c="$client_us" -v b="$bare_us" -v d="$decode_us" -v s="$show_us" -v r="$cut_us" 'BEGIN {
    printf "of the %.0f µs over the bare decode (a budget of %.0f µs), receiving and cutting take %.0f µs (three blocking receives a frame with the thread'"'"'s wake-ups, system time included, and the clearing of the whole 30000-byte frame area every turn), showing %.0f µs, and the decode inside the client %+.0f µs against the bare one", c - b, b * 0.3, r, s, d - b }')"
  goal "camera CPU per frame <= 1.3 x bare decode" "$camera_ratio" "$(le "$camera_ratio" 1.3)" "$camera_why" \
    "$(near "$camera_ratio" 1.3)"
  goal "idle refused client < 1 % of a core" "$idle_pct %" "$(awk -v p="$idle_pct" 'BEGIN { print (p < 1) ? 1 : 0 }')" \
    "the failed-receive pause is too short for this machine"
  goal "camera memory flat" "$memory_growth KiB over the second half" "$(le "$memory_growth" 0)" \
    "resident memory grew while frames were shown; see the soak"
else
  echo "bench.sh: the camera measurements gave no figures" >&2
  failed=1
fi

# ---- The real console ----
# trundelgui under Xvfb, fed by the bench's own camera (bench/console) at two rates: a
# run whose CPU is measured (no put trace), then one for the latency and the puts.
console_rows=()
latency_rows=()
console25_us=""
console25_x=""
console_verdict=() # one sentence a rate: the 1.2 x goal met or not
for rate in 25 60; do
  measure "console_$rate" env TRUNDEL_BENCH_BUILD="$BUILD" bash "$TRUNDEL_ROOT/scripts/measure-console.sh" \
    "$rate" "$console_warmup" "$console_seconds" || true
  measure "console_latency_$rate" env TRUNDEL_BENCH_BUILD="$BUILD" TRUNDEL_MEASURE=latency \
    bash "$TRUNDEL_ROOT/scripts/measure-console.sh" "$rate" "$console_warmup" "$console_seconds" || true
  f="$raw/console_$rate.txt"
  c_us="$(sed -n 's/^console: \([0-9.]*\) us a frame$/\1/p' "$f")"
  x_us="$(sed -n 's/^xserver: \([0-9.]*\) us a frame$/\1/p' "$f")"
  b_us="$(sed -n 's/^bare: \([0-9.]*\) us a frame.*/\1/p' "$f")"
  p_us="$(sed -n "s/^bare at the stream's rate: \([0-9.]*\) us a frame$/\1/p" "$f")"
  l="$raw/console_latency_$rate.txt"
  read -r l_med l_p99 l_max < <(sed -n 's/^latency: median \([0-9.]*\) ms, p99 \([0-9.]*\) ms, max \([0-9.]*\) ms$/\1 \2 \3/p' "$l") || true
  c_frames="$(sed -n 's/^frames: \([0-9]*\) measured.*/\1/p' "$l")"
  c_puts="$(sed -n 's/^puts: \([0-9]*\)$/\1/p' "$l")"
  l_us="$(sed -n 's/^console: \([0-9.]*\) us a frame$/\1/p' "$l")"
  if [ -z "$c_us" ] || [ -z "$p_us" ] || [ -z "$b_us" ] || [ -z "${l_p99:-}" ] || [ -z "$c_puts" ]; then
    echo "bench.sh: the real console at $rate frames a second gave no figures" >&2
    failed=1
    continue
  fi
  [ "$rate" = 25 ] && console25_us="$c_us" && console25_x="$x_us"
  c_ratio="$(ratio "$c_us" "$p_us")"
  c_ratio_b2b="$(ratio "$c_us" "$b_us")"
  console_rows+=("| $rate | $c_us µs | $x_us µs | $p_us µs | **$c_ratio** | $b_us µs | $c_ratio_b2b |")
  latency_rows+=("| $rate | $l_med ms | **$l_p99 ms** | $l_max ms | $c_puts of $c_frames | $l_us µs |")
  console_why="$(awk -v c="$c_us" -v b="$p_us" 'BEGIN {
    printf "%.0f µs a frame over the bare decode at the rate (a budget of %.0f µs): the three receives a frame with their wake-ups, the conversion into the shared segment and the put; see Where the time of the real console goes (full runs)", c - b, b * 0.2 }')"
  console_verdict+=("$(awk -v r="$rate" -v q="$c_ratio" -v c="$c_us" -v b="$p_us" 'BEGIN {
    if (q <= 1.2) printf "At %s frames a second the goal of 1.2 x the bare decode at the rate is **met** (%.2f x).", r, q
    else printf "At %s frames a second the goal of 1.2 x the bare decode at the rate is **not met**: %.2f x, %.0f µs a frame where %.0f µs would meet it.", r, q, c, b * 1.2 }')")
  goal "console CPU per frame <= 1.2 x bare decode at the rate, $rate a second" "$c_ratio (back to back: $c_ratio_b2b; X server beside it: $x_us µs a frame)" \
    "$(le "$c_ratio" 1.2)" "$console_why" "$(near "$c_ratio" 1.2)"
  goal "camera write to put p99 < 2 ms, $rate a second (latency run)" "$l_p99 ms (median $l_med ms)" \
    "$(awk -v p="$l_p99" 'BEGIN { print (p < 2) ? 1 : 0 }')" \
    "other load on the machine delays the receive thread's wake-ups" "$(near "$l_p99" 2)"
  goal "every picture put, $rate a second (latency run)" "$c_puts puts of $c_frames frames" \
    "$([ "$c_puts" -ge "$c_frames" ] && echo 1 || echo 0)" "frames were skipped"
done

# ---- The peer: a lean GStreamer viewer of the same frames ----
measure viewer_gstreamer env TRUNDEL_BENCH_BUILD="$BUILD" TRUNDEL_VIEWER=gstreamer \
  bash "$TRUNDEL_ROOT/scripts/measure-console.sh" 25 "$console_warmup" "$console_seconds" || true
g_us="$(sed -n 's/^console: \([0-9.]*\) us a frame$/\1/p' "$raw/viewer_gstreamer.txt")"
gx_us="$(sed -n 's/^xserver: \([0-9.]*\) us a frame$/\1/p' "$raw/viewer_gstreamer.txt")"
peer_row=""
if [ -n "$g_us" ] && [ -n "$gx_us" ] && [ -n "$console25_us" ]; then
  peer_ratio="$(awk -v c="$console25_us" -v x="$console25_x" -v g="$g_us" -v y="$gx_us" 'BEGIN { printf "%.3f", (c + x) / (g + y) }')"
  peer_row="| 25 | $console25_us + $console25_x µs | $g_us + $gx_us µs | **$peer_ratio** |"
  goal "console + X server <= 0.6 x GStreamer viewer + X server, 25 a second" "$peer_ratio" \
    "$(le "$peer_ratio" 0.6)" "the console's receives and put against the viewer's; see Where the time of the real console goes" \
    "$(near "$peer_ratio" 0.6)"
else
  echo "bench.sh: the GStreamer viewer gave no figures" >&2
  failed=1
fi
if [ ${#console_rows[@]} -gt 0 ]; then
  sections+=("## The real console

\`scripts/measure-console.sh\`: \`trundelgui\` as users run it, its window in an X server
of its own (Xvfb, 24-bit), \"DCS900\" pressed with xdotool, fed on 127.0.0.1 by the
bench's camera (\`bench/console/console_camera\`): 50 different camera-like 320 x 240
pictures, each frame in two writes (the 51-byte header, 2 ms later the JPEG with the
boundary text), at a fixed rate; $console_warmup s to warm up, then $console_seconds s measured.

- **CPU per frame**: the CPU time of the whole console process (every thread, user and
  system) and of the X server's, read by the camera from their process CPU clocks at the
  start and the end of the measured frames, divided by the frames sent meanwhile. The
  console runs without its put trace here.
- **Bare decode at the rate**, the goal's measure: the camera, once the stream has ended,
  decodes the same frames in the same order with libjpeg alone (its memory source, the
  decoder's five settings, one row a call into one area, as libjpeg's own example reads)
  at the stream's own rate, sleeping between frames as the console's receive thread
  does: what the decode that the console cannot avoid costs with the caches that the
  rest of the machine leaves between frames. Beside it the same decode back to back
  (median of 5 rounds), with hot caches that a live viewer never has.

| frames a second | console | X server | bare decode at the rate | ratio | bare back to back | ratio to it |
| --- | --- | --- | --- | --- | --- | --- |
$(printf '%s\n' "${console_rows[@]}")

$(printf '%s ' "${console_verdict[@]}")

**Latency and puts**, in a run of their own at each rate: the camera notes the time
(\`CLOCK_MONOTONIC\`) when the last write of each frame returned; the console, run with
\`TRUNDEL_PUT_TRACE\`, notes the same clock each time it has handed a put of its window to
the X connection (\`platform/PutTrace.h\`). Each put of the measured window counts
against the newest frame written before it; puts fewer than frames means frames were
skipped. The console's CPU in that run, trace and all, is shown for comparison only.

| frames a second | latency median | p99 | max | puts of frames | console CPU with the trace |
| --- | --- | --- | --- | --- | --- |
$(printf '%s\n' "${latency_rows[@]}")

**The peer**: the same 50 frames, from the same camera as a standard
\`multipart/x-mixed-replace\` stream (\`GET /stream\`, each part with its
\`Content-Length\`), shown under the same kind of Xvfb by \`gst-launch-1.0 souphttpsrc !
multipartdemux ! jpegdec ! videoconvert ! ximagesink sync=false\` (Debian's GStreamer 1.0;
\`TRUNDEL_VIEWER=gstreamer\`), its CPU and the X server's measured the same way.

| frames a second | console + X server | GStreamer viewer + X server | ratio |
| --- | --- | --- | --- |
${peer_row:-| 25 | - | - | no figures |}")
fi

# ---- The real console with the picture window and a recording ----
# The same run at 25 a second with F2 and Ctrl+R pressed before the measured frames: a
# figure beside the plain console's, no goal.
measure console_pictures env TRUNDEL_BENCH_BUILD="$BUILD" TRUNDEL_BENCH_PICTURES=1 \
  bash "$TRUNDEL_ROOT/scripts/measure-console.sh" 25 "$console_warmup" "$console_seconds" || true
pictures_us="$(sed -n 's/^console: \([0-9.]*\) us a frame$/\1/p' "$raw/console_pictures.txt")"
pictures_x_us="$(sed -n 's/^xserver: \([0-9.]*\) us a frame$/\1/p' "$raw/console_pictures.txt")"
if [ -n "$pictures_us" ] && [ -n "$console25_us" ] && grep -q '^pictures: ' "$raw/console_pictures.txt"; then
  sections+=("## The real console with its picture window and a recording

The run of the real console at 25 frames a second, once more with the picture window
opened (F2, 640 x 480, each picture scaled into it) and a recording running (Ctrl+R,
every picture's JPEG into a Matroska file on the run's own folder, in memory where
\`/dev/shm\` exists), both before the measured frames. A figure to watch, no goal yet.

| 25 frames a second | console CPU per frame | X server per frame |
| --- | --- | --- |
| plain console | $console25_us µs | $(sed -n 's/^xserver: \([0-9.]*\) us a frame$/\1/p' "$raw/console_25.txt") µs |
| picture window 640 x 480 and a recording | $pictures_us µs | $pictures_x_us µs |
| ratio | $(ratio "$pictures_us" "$console25_us") | |")
else
  echo "bench.sh: the console with its picture window gave no figures" >&2
  failed=1
fi

# ---- The real console on the http road ----
# trundelgui under Xvfb, its camera address the URL of FFmpeg's own MJPEG server, which
# serves 640 x 480 pictures at 30 a second; against a bare decode of the same frames.
http_fps=30
measure console_http env TRUNDEL_BENCH_BUILD="$BUILD" bash "$TRUNDEL_ROOT/scripts/measure-console-http.sh" \
  "$http_fps" "$console_warmup" "$console_seconds" || true
f="$raw/console_http.txt"
http_goal="console CPU per frame <= 1.3 x bare decode at the same rate, http road, 640 x 480 at $http_fps a second"
http_skip="$(sed -n 's/^skipped: //p' "$f" | head -1)"
if [ -n "$http_skip" ]; then
  summary+=("| $http_goal | - | skipped: $http_skip |")
  sections+=("## The real console on the http road

Skipped: $http_skip (\`scripts/measure-console-http.sh\` found no sign of it in
\`trundelgui\`).")
else
  h_us="$(sed -n 's/^console: \([0-9.]*\) us a frame$/\1/p' "$f")"
  hx_us="$(sed -n 's/^xserver: \([0-9.]*\) us a frame$/\1/p' "$f")"
  hb_us="$(sed -n 's/^bare: \([0-9.]*\) us a frame.*/\1/p' "$f")"
  hp_us="$(sed -n "s/^bare at the stream's rate: \([0-9.]*\) us a frame$/\1/p" "$f")"
  h_frames="$(sed -n 's/^frames: \([0-9]*\) sent.*/\1/p' "$f")"
  h_puts="$(sed -n 's/^puts: \([0-9]*\)$/\1/p' "$f")"
  h_pictures="$(sed -n 's/^pictures: //p' "$f")"
  if [ -z "$h_us" ] || [ -z "$hp_us" ] || [ -z "$hb_us" ] || [ -z "$h_frames" ] || [ -z "$h_puts" ]; then
    echo "bench.sh: the real console on the http road gave no figures" >&2
    failed=1
  else
    h_ratio="$(ratio "$h_us" "$hp_us")"
    h_ratio_b2b="$(ratio "$h_us" "$hb_us")"
    # A console that showed fewer pictures than came would look cheap per frame: the
    # goal needs the pictures shown as well.
    h_shown="$(awk -v p="$h_puts" -v f="$h_frames" 'BEGIN { print (p >= 0.95 * f) ? 1 : 0 }')"
    h_met="$(awk -v r="$h_ratio" -v s="$h_shown" 'BEGIN { print (r <= 1.3 && s == 1) ? 1 : 0 }')"
    h_why="$(awk -v c="$h_us" -v b="$hp_us" -v p="$h_puts" -v f="$h_frames" -v s="$h_shown" 'BEGIN {
      if (s != 1) printf "the window showed %d pictures of %d sent", p, f
      else printf "%.0f µs a frame over the bare decode at the rate (a budget of %.0f µs): receiving and cutting the parts, scaling the picture into the block and the way to the screen", c - b, b * 0.3 }')"
    # Full runs: once more under perf, for the functions the time beyond the decode goes to.
    h_profile=""
    if [ $quick -eq 0 ] && command -v perf > /dev/null; then
      measure console_http_profile env TRUNDEL_BENCH_BUILD="$BUILD" TRUNDEL_PERF="$raw/console_http.perf" \
        bash "$TRUNDEL_ROOT/scripts/measure-console-http.sh" "$http_fps" "$console_warmup" "$console_seconds" || true
      perf report -i "$raw/console_http.perf" --no-children --sort dso,sym -g none --stdio \
        > "$raw/console_http_profile.report" 2>/dev/null || true
      h_profile="$(awk -v us="$h_us" '
        $1 ~ /^[0-9.]+%$/ { pct = $1; sub(/%/, "", pct); dso = $2; sym = $4; for (i = 5; i <= NF; i++) sym = sym " " $i
          key = dso ~ /^libjpeg/ ? "libjpeg (the decode)" : dso ~ /kernel/ ? "kernel" : (sym ~ /^0x/ ? dso : dso ": `" sym "`")
          share[key] += pct }
        END { for (k in share) if (share[k] >= 1) printf "%.1f\t| %s | %.1f %% | %.0f µs |\n", share[k], k, share[k], share[k] / 100 * us }' \
        "$raw/console_http_profile.report" | sort -rn | cut -f2)" || h_profile=""
    fi
    if [ -n "$h_profile" ]; then
      h_top="$(grep -v 'libjpeg' <<< "$h_profile" | head -1 | awk -F'|' '{ gsub(/^ +| +$/, "", $2); gsub(/^ +| +$/, "", $4); print $2 ", " $4 }')"
      [ -z "$h_top" ] || h_why="$h_why; beside the decode the largest share under perf is $h_top a frame"
      h_profile="

\`perf record\` on the console during one more run (its sampling costs CPU of its own):
each function's or library's share of the console's samples (1 % and more), times the
$h_us µs a frame above.

| where | share | per frame |
| --- | --- | --- |
$h_profile"
    fi
    sections+=("## The real console on the http road

\`scripts/measure-console-http.sh\`: \`trundelgui\` under Xvfb as above, its camera
address the URL of FFmpeg's own MJPEG server on 127.0.0.1 (\`ffmpeg -re -stream_loop -1
... -f mpjpeg -listen 1\`, which answers in chunks), serving in a loop pictures made
by FFmpeg (its test pattern with a moving grain, 640 x 480, 4:2:0; ${h_pictures:-60 different})
at $http_fps a second; \"DCS900\" pressed with xdotool; $console_warmup s to warm up once the pictures show,
then $console_seconds s measured. The console's and the X server's CPU come from their
process CPU clocks, divided by the frames the server sent at its rate meanwhile; the
puts of the window are counted from its trace. Once the console and the server have
ended, the same frames are decoded with libjpeg alone (the decoder's settings, one row
a call): at the stream's rate, sleeping between frames as a live viewer does, which is
the goal's measure, and back to back (median of 5 rounds).

| console | X server | bare decode at the rate | ratio | bare back to back | ratio to it | puts of frames |
| --- | --- | --- | --- | --- | --- | --- |
| $h_us µs | ${hx_us:-?} µs | $hp_us µs | **$h_ratio** | $hb_us µs | $h_ratio_b2b | $h_puts of $h_frames |

$(awk -v q="$h_ratio" -v c="$h_us" -v b="$hp_us" -v s="$h_shown" 'BEGIN {
  if (s != 1) printf "The goal is **not met**: the window did not show the pictures that came."
  else if (q <= 1.3) printf "The goal of 1.3 x the bare decode at the same rate is **met** (%.2f x).", q
  else printf "The goal of 1.3 x the bare decode at the same rate is **not met**: %.2f x, %.0f µs a frame where %.0f µs would meet it.", q, c, b * 1.3 }')$h_profile")
    goal "$http_goal" "$h_ratio (X server beside it: ${hx_us:-?} µs a frame; $h_puts puts of $h_frames frames)" \
      "$h_met" "$h_why" "$(near "$h_ratio" 1.3)"
  fi
fi

# ---- Where the real console's time goes ----
# One more run at 25 a second under perf (its sampling costs CPU of its own, so the
# figures above come from runs without it); full runs only.
if [ $quick -eq 0 ] && command -v perf > /dev/null; then
  measure console_profile env TRUNDEL_BENCH_BUILD="$BUILD" TRUNDEL_PERF="$raw/console.perf" \
    bash "$TRUNDEL_ROOT/scripts/measure-console.sh" 25 "$console_warmup" "$console_seconds" || true
  prof_pid="$(sed -n 's/^console-pid: //p' "$raw/console_profile.txt")"
  prof_us="$(sed -n 's/^console: \([0-9.]*\) us a frame$/\1/p' "$raw/console_profile.txt")"
  # The shares come from the sampled run, the scale from the run at 25 without perf.
  scale_us="${console25_us:-$prof_us}"
  perf report -i "$raw/console.perf" --no-children --sort pid,dso -g none --stdio > "$raw/console_profile.report" 2>/dev/null || true
  prof_table="$(awk -v pid="$prof_pid" -v us="$scale_us" '
    $1 ~ /^[0-9.]+%$/ {
      pct = $1; sub(/%/, "", pct); split($2, t, ":"); dso = $3
      thread = t[1] == pid ? "user-interface thread" : t[2] == "QXcbEventQueue" ? "X event reader thread" : t[2] == "trundelgui" ? "camera receive thread" : "other threads"
      kind = dso ~ /^libjpeg/ ? 1 : dso == "trundelgui" ? 2 : dso ~ /^libc[.-]/ ? 3 : dso ~ /kernel/ ? 4 : dso ~ /^lib(Qt6|xcb|X11|glib|gobject|pcre)/ ? 5 : 6
      share[thread, kind] += pct; total[thread] += pct; seen[thread] = 1 }
    END {
      if (us == "" || pid == "") exit 1
      split("camera receive thread|user-interface thread|X event reader thread|other threads", order, "|")
      for (i = 1; i <= 4; i++) { th = order[i]; if (!(th in seen)) continue
        printf "| %s | %.0f µs |", th, total[th] / 100 * us
        for (k = 1; k <= 6; k++) printf " %.0f |", share[th, k] / 100 * us
        printf "\n" } }' "$raw/console_profile.report")" || prof_table=""
  if [ -n "$prof_table" ]; then
    sections+=("## Where the time of the real console goes

\`perf record\` on the console during one more run at 25 frames a second (${prof_us} µs a
frame in that run, the sampling's own cost included); each thread's and library's share
of the samples, times the ${scale_us} µs a frame of the run at 25 without perf.

| thread | all | libjpeg (decode) | the console's own code (row conversions, cutting) | C library (copies, allocation) | kernel (receives, wake-ups, the X connection) | Qt, xcb, glib (event loop, presentation) | other |
| --- | --- | --- | --- | --- | --- | --- | --- |
$prof_table

The decode inside the console costs about what the bare decode at the stream's rate
does. The rest is the frame's way from the socket to the screen, kept as the console's
design lays it out: three receives a frame (each with its TCP acknowledgement) and the
receive thread's wake-ups, the clearing of the 30000-byte frame area every turn; then
one pass from the decoder's rows to the X server's pixels, written straight into the
shared segment that the put reads (the DIB section is still made and deleted, its
picture the decoder's rows), and the put itself from the receive thread on an X
connection of its own, a request after every second put telling when the server is
done with both segments. The user-interface thread and Qt's X event reader no longer
take part in a frame (\`platform/X11PicturePut\`).")
  else
    echo "bench.sh: the console's profile gave no figures; its section is left out"
  fi
fi

# ---- Robot link period ----
measure robot_period "$BUILD/tests/robot/measure_robot_period" "$robot_messages" || true
periods="$(sed -n 's/^periods: *\([0-9]*\).*/\1/p' "$raw/robot_period.txt")"
median="$(sed -n 's/^median period: *\([0-9.]*\) ms.*/\1/p' "$raw/robot_period.txt")"
p99="$(sed -n 's/^p99 deviation: *\([0-9.]*\) ms.*/\1/p' "$raw/robot_period.txt")"
minmax="$(sed -n 's/^min \/ max: *\(.*\)$/\1/p' "$raw/robot_period.txt")"
if [ -n "$median" ] && [ -n "$p99" ]; then
  off="$(awk -v m="$median" 'BEGIN { printf "%+.3f", (m - 120) / 120 * 100 }')"
  sections+=("## Robot link period

A \`RobotDrive\` connected to a recording robot on 127.0.0.1 (\`measure_robot_period\`,
the tool of \`scripts/measure-robot-period.sh\`): the times between the arrivals of
$periods successive messages.

| median period | off 120 ms | p99 deviation from 120 ms | min / max period |
| --- | --- | --- | --- |
| $median ms | $off % | $p99 ms | $minmax |")
  goal "link period median within 1 % of 120 ms" "$median ms ($off %)" \
    "$(awk -v m="$median" 'BEGIN { print (m >= 118.8 && m <= 121.2) ? 1 : 0 }')" \
    "the sender's wake-ups come late on this machine"
  goal "link period p99 deviation < 5 ms" "$p99 ms" "$(awk -v p="$p99" 'BEGIN { print (p < 5) ? 1 : 0 }')" \
    "other load on the machine delays the sender thread's wake-ups"
else
  echo "bench.sh: the robot period measurement gave no figures" >&2
  failed=1
fi

# ---- Memory of the robot link ----
soak_status=0
measure robot_soak "$BUILD/tests/soak/trundel_soak" robot "$soak_cycles" 20 || soak_status=$?
soak_line="$(sed -n 's/^robot: memory \(.*\): \(flat\|NOT FLAT\)$/\1/p' "$raw/robot_soak.txt")"
if [ -n "$soak_line" ]; then
  sections+=("## Memory of the robot link

\`trundel_soak robot $soak_cycles 20\` (the robot soak of \`scripts/soak.sh\`$([ $quick -eq 1 ] && echo ', shorter here')):
Connect/Disconnect cycles of 20 drives side by side against a draining peer on
127.0.0.1; resident memory, descriptors and threads of the process after the first
tenth of the run, at its middle and at its end.

\`\`\`
$(grep -E '^robot (start|middle|end):' "$raw/robot_soak.txt")
\`\`\`")
  goal "robot link memory and descriptors flat" "$soak_line over $soak_cycles cycles" \
    "$([ $soak_status -eq 0 ] && echo 1 || echo 0)" "see $raw/robot_soak.txt"
else
  echo "bench.sh: the robot soak gave no figures" >&2
  failed=1
fi

# ---- The report ----
# What was measured goes to $raw/page: the machine's facts, the goals table's rows and
# the sections, one file each; scripts/bench-page.sh writes the page from them (and can
# write it again from a kept folder without measuring).
page="$raw/page"
mkdir -p "$page"
{
  echo "written=$(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "quick=$quick"
  echo "model=$(lscpu | sed -n 's/^Model name: *//p' | head -1)"
  echo "online=$(lscpu | sed -n 's/^CPU(s): *//p' | head -1)"
  echo "used=$(nproc)"
  echo "kernel=$(uname -sr)"
  echo "compiler=$(c++ --version | head -1)"
  echo "load_start=$load_start"
  echo "load_end=$(cut -d' ' -f1-3 /proc/loadavg)"
} > "$page/machine"
printf '%s\n' "${summary[@]}" > "$page/goals"
n=0
for section in "${sections[@]}"; do
  n=$((n + 1))
  printf '%s\n' "$section" > "$page/section-$(printf '%02d' "$n")"
done
bash "$TRUNDEL_ROOT/scripts/bench-page.sh" "$page" "$out"
echo "bench.sh: wrote $out"

[ $failed -eq 0 ] || { echo "bench.sh: a measurement could not be made" >&2; exit 2; }
[ $missed -eq 0 ] || { echo "bench.sh: a goal was missed" >&2; exit 1; }
exit 0
