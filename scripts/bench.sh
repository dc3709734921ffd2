#!/usr/bin/env bash
# The benchmarks: builds them in build-bench/ (Release, -DTRUNDEL_BENCH=ON), runs every
# one in a single run, decides each goal, and keeps what it measured as data; then
# scripts/bench-page.sh writes BENCHMARKS.md from that data alone: each figure with the
# machine it ran on, and each goal met or what holds it back. No word of the page is
# written here.
#   scripts/bench.sh [--quick] [--out FILE]
#   --quick     fewer repetitions and shorter runs (CI); the figures are rougher
#   --out FILE  write there instead of BENCHMARKS.md at the top of the repository
# Runs inside a private network namespace that has only loopback, as the tests do. The
# raw output of every measurement is kept in build-bench/bench-results/; the figures,
# the goals' verdicts and the machine's facts in its page/ folder, from which
# scripts/bench-page.sh can write the page again.
# Exit status: 0 when every goal is met, 1 when one is missed, 2 when a measurement
# could not be made.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
source "$TRUNDEL_ROOT/scripts/bench-numbers.sh"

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
page="$raw/page"
mkdir -p "$page"
: > "$page/figures"

load_start="$(cut -d' ' -f1-3 /proc/loadavg)"
failed=0         # a measurement that could not be made
missed=0         # a goal not met
rows=()          # the goals table's rows, by name, in order
sections=()      # the sections after it, by name, in order

# keep NAME VALUE [NAME VALUE...]: figures for the page, NAME=VALUE lines of
# $page/figures, one line each (an empty VALUE is kept as it is).
keep() {
  while [ $# -ge 2 ]; do
    if [[ $2 == *$'\n'* ]]; then
      echo "bench.sh: the figure $1 spans lines" >&2
      failed=1
    else
      printf '%s=%s\n' "$1" "$2" >> "$page/figures"
    fi
    shift 2
  done
}
keep results "$raw" repetitions "$repetitions" idle_seconds "$idle_seconds" camera_frames "$camera_frames" \
  console_warmup "$console_warmup" console_seconds "$console_seconds" soak_cycles "$soak_cycles"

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

# per_frame FILE WHAT: the figure of the measuring scripts' line "WHAT: X us a frame".
per_frame() { sed -n "s/^$2: \([0-9.]*\) us a frame\$/\1/p" "$1"; }

# goal NAME MET(1/0) [CLOSE(1/0)]: the goal NAME decided, a row of the goals table.
# CLOSE: the figure lies within 5 % of its limit on either side, so that it can land
# on the other side on the next run; the page then gives the reason with the verdict.
goal() {
  rows+=("$1")
  if [ "$2" = 1 ]; then
    keep "verdict_$1" met
  else
    keep "verdict_$1" missed
    missed=1
  fi
  if [ "${3:-0}" = 1 ]; then keep "close_$1" 1; else keep "close_$1" 0; fi
}

# ---- Steering update ----
if gbench steering "$BUILD/bench/bench_steering"; then
  read -r su_min su_med su_max < <(spread "$raw/steering.csv" SteeringUpdate)
  read -r ps_min ps_med ps_max < <(spread "$raw/steering.csv" PenStroke)
  keep steering_min "$su_min" steering_median "$su_med" steering_max "$su_max" \
    stroke_min "$ps_min" stroke_median "$ps_med" stroke_max "$ps_max"
  sections+=(steering)
  rows+=(steering)
fi

# ---- Settings query in a large file ----
if gbench registry "$BUILD/bench/bench_registry"; then
  read -r rq_min rq_med rq_max < <(spread "$raw/registry.csv" SettingsQueryIn100KiBFile)
  keep registry_min "$rq_min" registry_median "$rq_med" registry_max "$rq_max"
  sections+=(registry)
  goal registry "$(le "$rq_med" 100e6)" "$(near "$rq_med" 100e6)"
fi

# ---- RGB to DIB ----
if gbench dib_surface "$BUILD/bench/bench_dib_surface"; then
  read -r dib_min dib_med dib_max < <(spread "$raw/dib_surface.csv" RgbToDib)
  read -r cp_min cp_med cp_max < <(spread "$raw/dib_surface.csv" CopyFrame)
  keep dib_min "$dib_min" dib_median "$dib_med" dib_max "$dib_max" \
    copy_min "$cp_min" copy_median "$cp_med" copy_max "$cp_max" dib_ratio "$(ratio "$dib_med" "$cp_med")"
  sections+=(dib_surface)
  rows+=(dib_surface)
fi

# ---- Decode and display against a bare decode ----
if gbench frame_display "$BUILD/bench/bench_frame_display" --benchmark_enable_random_interleaving=true; then
  read -r bare_min bare_med bare_max < <(spread "$raw/frame_display.csv" BM_BareLibjpegDecode)
  read -r both_min both_med both_max < <(spread "$raw/frame_display.csv" BM_DecodeAndShowFrame)
  read -r dec_min dec_med dec_max < <(spread "$raw/frame_display.csv" BM_DecodeJpegFromMemory)
  read -r show_min show_med show_max < <(spread "$raw/frame_display.csv" BM_ShowFrame)
  frame_line="$(sed -n "s/^camera frame: *//p" "$raw/frame_display.err" "$raw/frame_display.txt" | head -1)"
  display_ratio="$(ratio "$both_med" "$bare_med")"
  keep bare_decode_min "$bare_min" bare_decode_median "$bare_med" bare_decode_max "$bare_max" \
    decode_show_min "$both_min" decode_show_median "$both_med" decode_show_max "$both_max" \
    decode_alone_min "$dec_min" decode_alone_median "$dec_med" decode_alone_max "$dec_max" \
    show_alone_min "$show_min" show_alone_median "$show_med" show_alone_max "$show_max" \
    camera_frame "$frame_line" display_ratio "$display_ratio"
  sections+=(frame_display)
  goal frame_display "$(le "$display_ratio" 1.15)" "$(near "$display_ratio" 1.15)"
fi

# ---- The camera path ----
measure camera_idle "$BUILD/bench/camera/camera_measure" idle "$idle_seconds" || true
measure camera_stream "$BUILD/bench/camera/camera_measure" stream "$camera_frames" || true
idle_pct="$(sed -n 's/^idle: .*: \([0-9.]*\) % of a core.*/\1/p' "$raw/camera_idle.txt")"
stream_figures="$(sed -n 's/^stream: receive thread \([0-9.]*\) us a frame, bare libjpeg decode \([0-9.]*\) us: \([0-9.]*\) times.*/\1 \2 \3/p' "$raw/camera_stream.txt")"
parts="$(sed -n 's/^stream: of which decoding \([0-9.]*\) us, showing \([0-9.]*\) us, receiving and cutting \([0-9.]*\) us.*/\1 \2 \3/p' "$raw/camera_stream.txt")"
memory_line="$(sed -n 's/^stream: resident memory after frames \(.*\) (goal: no growth)$/\1/p' "$raw/camera_stream.txt")"
memory_growth="$(sed -n 's/.*over the last [0-9]* frames \([-+0-9]*\) KiB.*/\1/p' <<< "$memory_line")"
if [ -n "$idle_pct" ] && [ -n "$stream_figures" ] && [ -n "$memory_growth" ]; then
  read -r client_us bare_us camera_ratio <<< "$stream_figures"
  # The three parts are kept empty when the tool did not give them.
  read -r decode_us show_us cut_us <<< "$parts" || true
  keep idle_percent "$idle_pct" camera_client_us "$client_us" camera_bare_us "$bare_us" camera_ratio "$camera_ratio" \
    camera_decode_us "${decode_us:-}" camera_show_us "${show_us:-}" camera_cut_us "${cut_us:-}" \
    camera_memory "$memory_line" camera_memory_growth "$memory_growth"
  sections+=(camera)
  goal camera "$(le "$camera_ratio" 1.3)" "$(near "$camera_ratio" 1.3)"
  goal camera_idle "$(awk -v p="$idle_pct" 'BEGIN { print (p < 1) ? 1 : 0 }')"
  goal camera_memory "$(le "$memory_growth" 0)"
else
  echo "bench.sh: the camera measurements gave no figures" >&2
  failed=1
fi

# ---- The real console ----
# trundelgui under Xvfb, fed by the bench's camera (bench/console), each figure set
# against a paced bare decode of the same frames that the camera runs beside it at the
# same moments (the median of five pairs): a run whose CPU is measured (no put trace),
# then one for the latency and the puts. The runs: the camera's own frames at 25 and
# 60 a second, a peer encoder's (FFmpeg's, from a photograph) at 25, and the own frames
# over a link that delivers 1448-byte segments at 25 and 60.
# console_figures ID FILE: the figures of one measuring run as "PAIRED WITH-X BESIDE
# CONSOLE XSERVER BACK-TO-BACK", empty when it gave none.
console_figures() {
  local f="$2" c x b p r w
  c="$(per_frame "$f" "console")"
  x="$(per_frame "$f" "xserver")"
  p="$(per_frame "$f" "bare beside")"
  b="$(sed -n 's/^bare: \([0-9.]*\) us a frame back to back.*/\1/p' "$f")"
  r="$(sed -n 's/^ratio beside: \([0-9.]*\) .*/\1/p' "$f")"
  w="$(sed -n 's/^with the X server, ratio beside: \([0-9.]*\) .*/\1/p' "$f")"
  [ -n "$c" ] && [ -n "$x" ] && [ -n "$p" ] && [ -n "$b" ] && [ -n "$r" ] && [ -n "$w" ] && echo "$r $w $p $c $x $b"
}
console_runs=()  # the ids of the runs that gave their figures, in order
for run in "25:own:" "60:own:" "photo_25:photo:" "segments_25:own:1" "segments_60:own:1"; do
  IFS=: read -r id frames segments <<< "$run"
  rate="${id##*_}"
  settings=(TRUNDEL_BENCH_BUILD="$BUILD" TRUNDEL_BENCH_FRAMES="$frames" TRUNDEL_BENCH_SEGMENTS="$segments")
  measure "console_$id" env "${settings[@]}" bash "$TRUNDEL_ROOT/scripts/measure-console.sh" \
    "$rate" "$console_warmup" "$console_seconds" || true
  measure "console_latency_$id" env "${settings[@]}" TRUNDEL_MEASURE=latency \
    bash "$TRUNDEL_ROOT/scripts/measure-console.sh" "$rate" "$console_warmup" "$console_seconds" || true
  figures="$(console_figures "$id" "$raw/console_$id.txt")"
  l="$raw/console_latency_$id.txt"
  read -r l_med l_p99 l_max < <(sed -n 's/^latency: median \([0-9.]*\) ms, p99 \([0-9.]*\) ms, max \([0-9.]*\) ms$/\1 \2 \3/p' "$l") || true
  c_frames="$(sed -n 's/^frames: \([0-9]*\) measured.*/\1/p' "$l")"
  c_puts="$(sed -n 's/^puts: \([0-9]*\)$/\1/p' "$l")"
  l_us="$(per_frame "$l" "console")"
  read -r wakes chunks < <(sed -n 's/^wakes: \([0-9.]*\) a frame for the receive thread, \([0-9.]*\) chunks a frame$/\1 \2/p' "$raw/console_$id.txt") || true
  if [ -z "$figures" ] || [ -z "${l_p99:-}" ] || [ -z "$c_puts" ] || [ -z "${wakes:-}" ]; then
    echo "bench.sh: the real console's run $id gave no figures" >&2
    failed=1
    continue
  fi
  read -r c_ratio x_ratio p_us c_us x_us b_us <<< "$figures"
  console_runs+=("$id")
  keep "console_${id}_rate" "$rate" "console_${id}_frames" "$frames" "console_${id}_segments" "${segments:-0}" \
    "console_${id}_us" "$c_us" "console_${id}_xserver_us" "$x_us" "console_${id}_bare_us" "$b_us" \
    "console_${id}_beside_us" "$p_us" "console_${id}_ratio" "$c_ratio" "console_${id}_ratio_x" "$x_ratio" \
    "console_${id}_ratio_b2b" "$(ratio "$c_us" "$b_us")" "console_${id}_wakes" "$wakes" "console_${id}_chunks" "$chunks" \
    "latency_${id}_median" "$l_med" "latency_${id}_p99" "$l_p99" "latency_${id}_max" "$l_max" \
    "latency_${id}_frames" "$c_frames" "latency_${id}_puts" "$c_puts" "latency_${id}_console_us" "$l_us"
  goal "console_$id" "$(le "$c_ratio" 1.0)" "$(near "$c_ratio" 1.0)"
  goal "latency_$id" "$(awk -v p="$l_p99" 'BEGIN { print (p < 2) ? 1 : 0 }')" "$(near "$l_p99" 2)"
  goal "puts_$id" "$([ "$c_puts" -ge "$c_frames" ] && echo 1 || echo 0)"
  # Over segments the receive thread wakes at most once for each chunk it reads.
  [ -z "$segments" ] || goal "wakes_$id" "$(awk -v w="$wakes" -v c="$chunks" 'BEGIN { print (w <= c + 0.05) ? 1 : 0 }')"
done

# ---- The peer: a lean GStreamer viewer of the same frames ----
# Each side with its X server against the bare decode beside it, so that the two runs
# compare though the machine's load moves between them.
measure viewer_gstreamer env TRUNDEL_BENCH_BUILD="$BUILD" TRUNDEL_VIEWER=gstreamer \
  bash "$TRUNDEL_ROOT/scripts/measure-console.sh" 25 "$console_warmup" "$console_seconds" || true
viewer="$(console_figures gstreamer "$raw/viewer_gstreamer.txt")"
if [ -n "$viewer" ] && [[ " ${console_runs[*]} " == *" 25 "* ]]; then
  read -r _ g_x_ratio g_p_us g_us gx_us _ <<< "$viewer"
  c25_x_ratio="$(sed -n 's/^console_25_ratio_x=//p' "$page/figures")"
  peer_ratio="$(ratio "$c25_x_ratio" "$g_x_ratio")"
  keep viewer_us "$g_us" viewer_xserver_us "$gx_us" viewer_beside_us "$g_p_us" viewer_ratio_x "$g_x_ratio" peer_ratio "$peer_ratio"
  goal peer "$(le "$peer_ratio" 0.5)" "$(near "$peer_ratio" 0.5)"
else
  echo "bench.sh: the GStreamer viewer gave no figures" >&2
  failed=1
fi
[ ${#console_runs[@]} -eq 0 ] || sections+=(console)

# ---- The real console with the picture window ----
# The run at 25 a second with F2 pressed before the measured frames (the window at
# 640 x 480): what it costs beyond the plain console, both against their own bare
# decode beside them, is the goal; then once more with a recording too (Ctrl+R), a
# figure beside it.
measure console_window env TRUNDEL_BENCH_BUILD="$BUILD" TRUNDEL_BENCH_PICTURES=window \
  bash "$TRUNDEL_ROOT/scripts/measure-console.sh" 25 "$console_warmup" "$console_seconds" || true
measure console_pictures env TRUNDEL_BENCH_BUILD="$BUILD" TRUNDEL_BENCH_PICTURES=1 \
  bash "$TRUNDEL_ROOT/scripts/measure-console.sh" 25 "$console_warmup" "$console_seconds" || true
window="$(console_figures window "$raw/console_window.txt")"
pictures="$(console_figures pictures "$raw/console_pictures.txt")"
if [ -n "$window" ] && [ -n "$pictures" ] && [[ " ${console_runs[*]} " == *" 25 "* ]]; then
  read -r w_ratio _ w_p_us w_us w_x_us _ <<< "$window"
  read -r r_ratio _ r_p_us r_us r_x_us _ <<< "$pictures"
  c25_ratio="$(sed -n 's/^console_25_ratio=//p' "$page/figures")"
  window_more="$(awk -v w="$w_ratio" -v c="$c25_ratio" 'BEGIN { printf "%.3f", w - c }')"
  keep window_us "$w_us" window_xserver_us "$w_x_us" window_beside_us "$w_p_us" window_ratio "$w_ratio" \
    window_more "$window_more" pictures_us "$r_us" pictures_xserver_us "$r_x_us" pictures_beside_us "$r_p_us" \
    pictures_ratio "$r_ratio"
  sections+=(pictures)
  goal window "$(le "$window_more" 1.0)" "$(near "$window_more" 1.0)"
else
  echo "bench.sh: the console with its picture window gave no figures" >&2
  failed=1
fi

# ---- The real console on the http road ----
# trundelgui under Xvfb, its camera address the URL of FFmpeg's own MJPEG server, which
# serves 640 x 480 pictures at 30 a second (FFmpeg's test pattern, then frames it made
# from a photograph); against a paced bare decode of the same frames beside it.
http_fps=30
keep http_fps "$http_fps"
http_runs=()
for run in "http:own" "http_photo:photo"; do
  IFS=: read -r id frames <<< "$run"
  measure "console_$id" env TRUNDEL_BENCH_BUILD="$BUILD" TRUNDEL_BENCH_FRAMES="$frames" \
    bash "$TRUNDEL_ROOT/scripts/measure-console-http.sh" "$http_fps" "$console_warmup" "$console_seconds" || true
  f="$raw/console_$id.txt"
  http_skip="$(sed -n 's/^skipped: //p' "$f" | head -1)"
  if [ -n "$http_skip" ]; then
    # Not a goal missed: the console on this tree has no http road to measure.
    keep http_skipped "$http_skip" verdict_http skipped
    rows+=(http)
    break
  fi
  h_us="$(per_frame "$f" "console")"
  hx_us="$(per_frame "$f" "xserver")"
  hb_us="$(sed -n 's/^bare: \([0-9.]*\) us a frame back to back.*/\1/p' "$f")"
  hp_us="$(per_frame "$f" "bare beside")"
  h_ratio="$(sed -n 's/^ratio beside: \([0-9.]*\) .*/\1/p' "$f")"
  h_frames="$(sed -n 's/^frames: \([0-9]*\) sent.*/\1/p' "$f")"
  h_puts="$(sed -n 's/^puts: \([0-9]*\)$/\1/p' "$f")"
  h_pictures="$(sed -n 's/^pictures: //p' "$f")"
  if [ -z "$h_us" ] || [ -z "$hp_us" ] || [ -z "$hb_us" ] || [ -z "$h_ratio" ] || [ -z "$h_frames" ] || [ -z "$h_puts" ]; then
    echo "bench.sh: the real console on the http road ($id) gave no figures" >&2
    failed=1
    continue
  fi
  # A console that showed fewer pictures than came would look cheap per frame: the
  # goal needs the pictures shown as well.
  h_shown="$(awk -v p="$h_puts" -v f="$h_frames" 'BEGIN { print (p >= 0.95 * f) ? 1 : 0 }')"
  h_met="$(awk -v r="$h_ratio" -v s="$h_shown" 'BEGIN { print (r <= 0.8 && s == 1) ? 1 : 0 }')"
  keep "${id}_us" "$h_us" "${id}_xserver_us" "$hx_us" "${id}_bare_us" "$hb_us" "${id}_beside_us" "$hp_us" \
    "${id}_frames" "$h_frames" "${id}_puts" "$h_puts" "${id}_pictures" "$h_pictures" "${id}_ratio" "$h_ratio" \
    "${id}_ratio_b2b" "$(ratio "$h_us" "$hb_us")" "${id}_shown" "$h_shown"
  http_runs+=("$id")
  goal "$id" "$h_met" "$(near "$h_ratio" 0.8)"
done
keep http_runs "${http_runs[*]}"
# Full runs: once more under perf, for the functions the time beyond the decode goes
# to. Kept: each one's share of the samples in %, where it is 1 % and more, as
# SHARE<tab>decode (libjpeg), SHARE<tab>kernel, SHARE<tab>library<tab>DSO (no symbol)
# or SHARE<tab>function<tab>DSO<tab>SYMBOL.
h_profile=""
if [ ${#http_runs[@]} -gt 0 ] && [ $quick -eq 0 ] && command -v perf > /dev/null; then
  measure console_http_profile env TRUNDEL_BENCH_BUILD="$BUILD" TRUNDEL_PERF="$raw/console_http.perf" \
    bash "$TRUNDEL_ROOT/scripts/measure-console-http.sh" "$http_fps" "$console_warmup" "$console_seconds" || true
  perf report -i "$raw/console_http.perf" --no-children --sort dso,sym -g none --stdio \
    > "$raw/console_http_profile.report" 2>/dev/null || true
  h_profile="$(awk '
    $1 ~ /^[0-9.]+%$/ { pct = $1; sub(/%/, "", pct); dso = $2; sym = $4; for (i = 5; i <= NF; i++) sym = sym " " $i
      key = dso ~ /^libjpeg/ ? "decode" : dso ~ /kernel/ ? "kernel" : (sym ~ /^0x/ ? "library\t" dso : "function\t" dso "\t" sym)
      share[key] += pct }
    END { for (k in share) if (share[k] >= 1) printf "%.17g\t%s\n", share[k], k }' \
    "$raw/console_http_profile.report")" || h_profile=""
fi
n=0
while IFS= read -r line; do
  [ -n "$line" ] || continue
  n=$((n + 1))
  keep "http_profile_$n" "$line"
done <<< "$h_profile"
keep http_profile_count "$n"
[ ${#http_runs[@]} -eq 0 ] && [ -z "${http_skip:-}" ] || sections+=(http)

# ---- Where the real console's time goes ----
# One more run at 25 a second under perf (its sampling costs CPU of its own, so the
# figures above come from runs without it); full runs only. Kept: for each thread, its
# share of the samples in % and that of each kind of code in it (libjpeg, the
# console's own, the C library, the kernel, Qt and X, other).
if [ $quick -eq 0 ] && command -v perf > /dev/null; then
  measure console_profile env TRUNDEL_BENCH_BUILD="$BUILD" TRUNDEL_PERF="$raw/console.perf" \
    bash "$TRUNDEL_ROOT/scripts/measure-console.sh" 25 "$console_warmup" "$console_seconds" || true
  prof_pid="$(sed -n 's/^console-pid: //p' "$raw/console_profile.txt")"
  prof_us="$(per_frame "$raw/console_profile.txt" "console")"
  # The shares come from the sampled run, the scale from the run at 25 without perf.
  scale_us="$(sed -n 's/^console_25_us=//p' "$page/figures")"
  scale_us="${scale_us:-$prof_us}"
  perf report -i "$raw/console.perf" --no-children --sort pid,dso -g none --stdio > "$raw/console_profile.report" 2>/dev/null || true
  prof_shares="$(awk -v pid="$prof_pid" -v us="$scale_us" '
    $1 ~ /^[0-9.]+%$/ {
      pct = $1; sub(/%/, "", pct); split($2, t, ":"); dso = $3
      thread = t[1] == pid ? "ui" : t[2] == "QXcbEventQueue" ? "xevents" : t[2] == "trundelgui" ? "receive" : "other"
      kind = dso ~ /^libjpeg/ ? 1 : dso == "trundelgui" ? 2 : dso ~ /^libc[.-]/ ? 3 : dso ~ /kernel/ ? 4 : dso ~ /^lib(Qt6|xcb|X11|glib|gobject|pcre)/ ? 5 : 6
      share[thread, kind] += pct; total[thread] += pct; seen[thread] = 1 }
    END {
      if (us == "" || pid == "") exit 1
      for (th in seen) {
        printf "%s %.17g", th, total[th]
        for (k = 1; k <= 6; k++) printf " %.17g", share[th, k] + 0
        printf "\n" } }' "$raw/console_profile.report")" || prof_shares=""
  if [ -n "$prof_shares" ]; then
    keep profile_us "$prof_us" profile_scale_us "$scale_us"
    while read -r thread shares; do
      keep "profile_$thread" "$shares"
    done <<< "$prof_shares"
    sections+=(profile)
  else
    echo "bench.sh: the console's profile gave no figures; its section is left out"
  fi
fi

# ---- Latency on the rtsp road, beside the viewers a user would pick instead ----
source "$TRUNDEL_ROOT/scripts/bench-latency.sh"
bench_latency

# ---- Robot link period ----
measure robot_period "$BUILD/tests/robot/measure_robot_period" "$robot_messages" || true
periods="$(sed -n 's/^periods: *\([0-9]*\).*/\1/p' "$raw/robot_period.txt")"
median="$(sed -n 's/^median period: *\([0-9.]*\) ms.*/\1/p' "$raw/robot_period.txt")"
p99="$(sed -n 's/^p99 deviation: *\([0-9.]*\) ms.*/\1/p' "$raw/robot_period.txt")"
minmax="$(sed -n 's/^min \/ max: *\(.*\)$/\1/p' "$raw/robot_period.txt")"
if [ -n "$median" ] && [ -n "$p99" ]; then
  keep robot_periods "$periods" robot_median "$median" robot_p99 "$p99" robot_minmax "$minmax"
  sections+=(robot_period)
  goal robot_median "$(awk -v m="$median" 'BEGIN { print (m >= 118.8 && m <= 121.2) ? 1 : 0 }')"
  goal robot_p99 "$(awk -v p="$p99" 'BEGIN { print (p < 5) ? 1 : 0 }')"
else
  echo "bench.sh: the robot period measurement gave no figures" >&2
  failed=1
fi

# ---- Memory of the robot link ----
soak_status=0
measure robot_soak "$BUILD/tests/soak/trundel_soak" robot "$soak_cycles" 20 || soak_status=$?
soak_line="$(sed -n 's/^robot: memory \(.*\): \(flat\|NOT FLAT\)$/\1/p' "$raw/robot_soak.txt")"
if [ -n "$soak_line" ]; then
  # The process's state after the first tenth of the run, at its middle and at its end,
  # as the soak printed it.
  n=0
  while IFS= read -r line; do
    n=$((n + 1))
    keep "soak_state_$n" "$line"
  done < <(grep -E '^robot (start|middle|end):' "$raw/robot_soak.txt" || true)
  keep soak_memory "$soak_line" soak_states "$n"
  sections+=(robot_soak)
  goal robot_soak "$([ $soak_status -eq 0 ] && echo 1 || echo 0)"
else
  echo "bench.sh: the robot soak gave no figures" >&2
  failed=1
fi

# ---- The page ----
# What was measured is in $page/figures; with the machine's facts beside it,
# scripts/bench-page.sh writes the page from them (and can write it again from a kept
# folder without measuring).
keep sections "${sections[*]}" rows "${rows[*]}" console_runs "${console_runs[*]}"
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
bash "$TRUNDEL_ROOT/scripts/bench-page.sh" "$page" "$out"
echo "bench.sh: wrote $out"

[ $failed -eq 0 ] || { echo "bench.sh: a measurement could not be made" >&2; exit 2; }
[ $missed -eq 0 ] || { echo "bench.sh: a goal was missed" >&2; exit 1; }
exit 0
