#!/usr/bin/env bash
# Writes the benchmarks' page, every word of it, from what scripts/bench.sh kept, without
# measuring; run it again on a kept folder to write the page again:
#   scripts/bench-page.sh FOLDER OUT
# FOLDER (build-bench/bench-results/page after a run) holds two files of NAME=VALUE
# lines: `machine` (the machine's facts and the time of the run) and `figures` (every
# figure, the run's settings, each goal's verdict as `verdict_NAME` met, missed or
# skipped with `close_NAME` 1 when its figure lay within 5 % of the limit, and the
# names of the goals table's rows, `rows`, and of the sections, `sections`, that were
# measured, in order). What a goal is and why it may be missed are said here.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/bench-numbers.sh"
source "$(dirname "${BASH_SOURCE[0]}")/bench-page-latency.sh"
page="${1:?usage: bench-page.sh FOLDER OUT}"
out="${2:?usage: bench-page.sh FOLDER OUT}"
fact() { sed -n "s/^$1=//p" "$page/machine"; }
declare -A F
while IFS= read -r line; do
  F["${line%%=*}"]="${line#*=}"
done < "$page/figures"
repetitions="${F[repetitions]}"
raw="${F[results]}"

# verdict NAME WHY: the verdict of the goal NAME; WHY is shown when the goal is missed,
# or when the figure lies within 5 % of its limit, since such a figure can land on the
# other side on the next run.
verdict() {
  local met=0 close="${F[close_$1]}"
  [ "${F[verdict_$1]}" = met ] && met=1
  if [ $met != 1 ] && [ "$close" = 1 ]; then
    echo "**missed**, by less than 5 %: $2"
  elif [ $met != 1 ]; then
    echo "**missed**: $2"
  elif [ "$close" = 1 ]; then
    echo "met, with less than 5 % to spare: $2"
  else
    echo "met"
  fi
}

# ns to ms, as the settings query is shown.
ms() { awk -v x="$1" 'BEGIN { print x / 1e6 }'; }

# The link period's median off 120 ms, in %.
period_off() { awk -v m="${F[robot_median]}" 'BEGIN { printf "%+.3f", (m - 120) / 120 * 100 }'; }

http_goal="console CPU per frame <= 0.8 x the paced bare decode beside it, http road, 640 x 480 at ${F[http_fps]:-30} a second"

# run_label ID: how the real console's run ID is named in the tables.
run_label() {
  local rate="${F[console_${1}_rate]}"
  case "$1" in
  photo_*) echo "$rate a second, FFmpeg's frames of a photograph" ;;
  segments_*) echo "$rate a second, over 1448-byte segments" ;;
  *) echo "$rate a second" ;;
  esac
}

# http_label ID: the same for the http road's runs.
http_label() { [ "$1" = http_photo ] && echo "FFmpeg's frames of a photograph" || echo "FFmpeg's test pattern"; }

# The http road's profile, a table row for each function or library, largest first.
http_profile() {
  local i
  for ((i = 1; i <= ${F[http_profile_count]:-0}; i++)); do
    printf '%s\n' "${F[http_profile_$i]}"
  done | awk -F'\t' -v us="${F[http_us]}" '{
    key = $2 == "decode" ? "libjpeg (the decode)" : $2 == "kernel" ? "kernel" : $2 == "library" ? $3 : $3 ": `" $4 "`"
    printf "%.1f\t| %s | %.1f %% | %.0f µs |\n", $1, key, $1, $1 / 100 * us }' | sort -rn | cut -f2
}

# ---- The goals table's rows ----
goal_row() {
  local id="$1" rate why
  case "$id" in
  steering)
    echo "| steering update (no goal set) | median $(fmt "${F[steering_median]}" 2) ns a position | - |" ;;
  registry)
    echo "| settings query, 100 KiB file < 100 ms | $(fmt "$(ms "${F[registry_median]}")" 2) ms | $(verdict registry \
      "reading and parsing the whole file takes the time") |" ;;
  dib_surface)
    echo "| RGB-to-DIB conversion (no goal set) | $(us "${F[dib_median]}") a frame, ${F[dib_ratio]} x memcpy | - |" ;;
  frame_display)
    why="$(awk -v both="${F[decode_show_median]}" -v bare="${F[bare_decode_median]}" -v show="${F[show_alone_median]}" 'BEGIN {
      printf "of the %.1f µs over the bare decode (a budget of %.1f µs), ShowFrame alone accounts for %.1f µs; the rest, %.1f µs, is the decode running with the cache that the display left (a 230400-byte DIB written and read back and 211 KB of surface written each frame; see bench/README.md)", (both - bare) / 1000, bare * 0.15 / 1000, show / 1000, (both - bare - show) / 1000 }')"
    echo "| decode + display <= 1.15 x bare decode | ${F[display_ratio]} | $(verdict frame_display "$why") |" ;;
  camera)
    why="$(awk -v c="${F[camera_client_us]}" -v b="${F[camera_bare_us]}" -v d="${F[camera_decode_us]}" -v s="${F[camera_show_us]}" -v r="${F[camera_cut_us]}" 'BEGIN {
      printf "of the %.0f µs over the bare decode (a budget of %.0f µs), receiving and cutting take %.0f µs (three blocking receives a frame with the thread'"'"'s wake-ups, system time included, and the clearing of the whole 30000-byte frame area every turn), showing %.0f µs, and the decode inside the client %+.0f µs against the bare one", c - b, b * 0.3, r, s, d - b }')"
    echo "| camera CPU per frame <= 1.3 x bare decode | ${F[camera_ratio]} | $(verdict camera "$why") |" ;;
  camera_idle)
    echo "| idle refused client < 1 % of a core | ${F[idle_percent]} % | $(verdict camera_idle \
      "the failed-receive pause is too short for this machine") |" ;;
  camera_memory)
    echo "| camera memory flat | ${F[camera_memory_growth]} KiB over the second half | $(verdict camera_memory \
      "resident memory grew while frames were shown; see the soak") |" ;;
  console_*)
    id="${id#console_}"
    why="$(awk -v c="${F[console_${id}_us]}" -v b="${F[console_${id}_beside_us]}" 'BEGIN {
      printf "%.0f µs a frame against %.0f µs of the bare decode beside it: the console entropy-decodes the rows of the block as the bare decode does (and every row of a frame the decoder has more to say of, so that its messages stay those of a whole decode), converts only the 240 x 220 of the block, then receives, cuts and puts it; see Where the time of the real console goes (full runs)", c, b }')"
    echo "| console CPU per frame <= 1.0 x the paced bare decode beside it (stretch 0.9), $(run_label "$id") | ${F[console_${id}_ratio]} (median of 5 pairs; back to back: ${F[console_${id}_ratio_b2b]}; X server beside it: ${F[console_${id}_xserver_us]} µs a frame) | $(verdict "console_$id" "$why") |" ;;
  latency_*)
    id="${id#latency_}"
    echo "| camera's last byte to put p99 < 2 ms, $(run_label "$id") (latency run) | ${F[latency_${id}_p99]} ms (median ${F[latency_${id}_median]} ms) | $(verdict "latency_$id" \
      "other load on the machine delays the receive thread's wake-ups") |" ;;
  puts_*)
    id="${id#puts_}"
    echo "| every picture put, $(run_label "$id") (latency run) | ${F[latency_${id}_puts]} puts of ${F[latency_${id}_frames]} frames | $(verdict "puts_$id" \
      "frames were skipped") |" ;;
  wakes_*)
    id="${id#wakes_}"
    echo "| receive thread wakes at most once a chunk, $(run_label "$id") | ${F[console_${id}_wakes]} wakes a frame, ${F[console_${id}_chunks]} chunks a frame | $(verdict "wakes_$id" \
      "the receive thread wakes for segments, not for the rest of the frame its header announced") |" ;;
  peer)
    echo "| console + X server <= 0.5 x GStreamer viewer + X server, 25 a second, each against the bare decode beside it | ${F[peer_ratio]} (${F[console_25_ratio_x]} against ${F[viewer_ratio_x]}) | $(verdict peer \
      "the console entropy-decodes the rows of the block as the viewer does every row; what it saves is the viewer's copies and conversions and the columns and rows beyond the block") |" ;;
  window)
    echo "| picture window open at 640 x 480 costs at most one full decode more, 25 a second | $(fmt "${F[window_more]}" 2) bare decodes more (${F[window_ratio]} against ${F[console_25_ratio]}) | $(verdict window \
      "the window decodes the newest picture at its own size at each repaint, enlarges it to the window and Qt draws it, on every picture") |" ;;
  http|http_photo)
    if [ "${F[verdict_http]}" = skipped ]; then
      echo "| $http_goal | - | skipped: ${F[http_skipped]} |"
      return
    fi
    why="$(awk -v c="${F[${id}_us]}" -v b="${F[${id}_beside_us]}" -v p="${F[${id}_puts]}" -v f="${F[${id}_frames]}" -v s="${F[${id}_shown]}" 'BEGIN {
      if (s != 1) printf "the window showed %d pictures of %d sent", p, f
      else printf "%.0f µs a frame against %.0f µs of the bare decode beside it: the console decodes the picture at the smallest fast DCT scale that covers the block (640 x 480 at 4/8), then receives, cuts the parts, scales what remains into the block and puts it", c, b }')"
    local top
    top="$(http_profile | grep -v 'libjpeg' | head -1 | awk -F'|' '{ gsub(/^ +| +$/, "", $2); gsub(/^ +| +$/, "", $4); print $2 ", " $4 }')" || top=""
    [ -z "$top" ] || [ "$id" != http ] || why="$why; beside the decode the largest share under perf is $top a frame"
    echo "| $http_goal, $(http_label "$id") | ${F[${id}_ratio]} (median of 5 pairs; X server beside it: ${F[${id}_xserver_us]:-?} µs a frame; ${F[${id}_puts]} puts of ${F[${id}_frames]} frames) | $(verdict "$id" "$why") |" ;;
  rtsp_*)
    latency_goal_row "$id" ;;
  robot_median)
    echo "| link period median within 1 % of 120 ms | ${F[robot_median]} ms ($(period_off) %) | $(verdict robot_median \
      "the sender's wake-ups come late on this machine") |" ;;
  robot_p99)
    echo "| link period p99 deviation < 5 ms | ${F[robot_p99]} ms | $(verdict robot_p99 \
      "other load on the machine delays the sender thread's wake-ups") |" ;;
  robot_soak)
    echo "| robot link memory and descriptors flat | ${F[soak_memory]} over ${F[soak_cycles]} cycles | $(verdict robot_soak \
      "see $raw/robot_soak.txt") |" ;;
  *)
    echo "bench-page.sh: no row for $id" >&2
    return 1 ;;
  esac
}

# ---- The sections, each a function section_NAME ----
section_steering() {
  local su_min="${F[steering_min]}" su_med="${F[steering_median]}" su_max="${F[steering_max]}"
  local ps_min="${F[stroke_min]}" ps_med="${F[stroke_median]}" ps_max="${F[stroke_max]}"
  local share
  share="$(awk -v t="$ps_med" 'BEGIN { printf "%.1e", t / 10 / 120e6 }')"
  printf '%s\n' "## Steering update

One pen position to two speeds and two command bytes (\`RobotDrive::UpdateSteering\`,
positions every 7 pixels over the whole window), and a whole stroke as the console's
handlers make it (\`PenDown\`, 8 \`PenMove\`, \`PenUp\`). CPU time of $repetitions repetitions.

| benchmark | min | median | max |
| --- | --- | --- | --- |
| steering update | $(fmt "$su_min" 2) ns | $(fmt "$su_med" 2) ns | $(fmt "$su_max" 2) ns |
| pen stroke (10 events) | $(fmt "$ps_min") ns | $(fmt "$ps_med") ns | $(fmt "$ps_max") ns |

A pen event costs $share of one 120 ms period of the link."
}

section_registry() {
  printf '%s\n' "## Settings query in a 100 KiB file

One \`RegQueryValueEx\` as the console's reads make it, in a registry file of 100 KiB
with about 3000 values, the value asked for last: every query reads and parses the
whole file again. CPU time of $repetitions repetitions.

| benchmark | min | median | max |
| --- | --- | --- | --- |
| settings query | $(fmt "$(ms "${F[registry_min]}")" 2) ms | $(fmt "$(ms "${F[registry_median]}")" 2) ms | $(fmt "$(ms "${F[registry_max]}")" 2) ms |"
}

section_dib_surface() {
  printf '%s\n' "## RGB-to-DIB conversion

\`DibSurface::DibSetFromRgb\` on one 320 x 240 frame (a fresh bottom-up 24-bit DIB
section, filled upright and blue-green-red, as the display does for every frame),
against \`memcpy\` of the same 230400 bytes: the least that moving the frame's bytes
once costs here. CPU time of $repetitions repetitions.

| benchmark | min | median | max |
| --- | --- | --- | --- |
| RGB to DIB | $(us "${F[dib_min]}") | $(us "${F[dib_median]}") | $(us "${F[dib_max]}") |
| memcpy of the frame | $(us "${F[copy_min]}") | $(us "${F[copy_median]}") | $(us "${F[copy_max]}") |

The conversion takes ${F[dib_ratio]} times a plain copy (medians)."
}

section_frame_display() {
  local frame_line="${F[camera_frame]}"
  printf '%s\n' "## Decode and display against a bare decode

\`bench_frame_display\` (see bench/README.md): one camera-like 320 x 240 frame
(${frame_line:-a camera-like scene}) decoded by \`DecodeJpegFromMemory\` and shown by
\`ShowFrame\` on a window surface, against libjpeg alone decoding it with the same
parameters into the same area. CPU time of $repetitions repetitions each, in random order.

| benchmark | min | median | max |
| --- | --- | --- | --- |
| bare libjpeg decode | $(us "${F[bare_decode_min]}") | $(us "${F[bare_decode_median]}") | $(us "${F[bare_decode_max]}") |
| decode and show | $(us "${F[decode_show_min]}") | $(us "${F[decode_show_median]}") | $(us "${F[decode_show_max]}") |
| \`DecodeJpegFromMemory\` alone | $(us "${F[decode_alone_min]}") | $(us "${F[decode_alone_median]}") | $(us "${F[decode_alone_max]}") |
| \`ShowFrame\` alone | $(us "${F[show_alone_min]}") | $(us "${F[show_alone_median]}") | $(us "${F[show_alone_max]}") |

Decode and show take ${F[display_ratio]} times the bare decode (medians)."
}

section_camera() {
  printf '%s\n' "## The camera path

\`camera_measure\` (the tool of \`scripts/measure-camera.sh\`): ${F[camera_frames]} frames of 50
different 320 x 240 pictures served on 127.0.0.1 as fast as the client reads them, each
chunk as one receive, through the real client, decoder and display. The CPU time of the
receive thread per frame against a bare libjpeg decode of the same frames, timed in the
same run; and the CPU of a client whose connection was refused, over ${F[idle_seconds]} s of waiting.

| | per frame |
| --- | --- |
| receive thread, all of it | ${F[camera_client_us]} µs |
| of which decoding | ${F[camera_decode_us]:-?} µs |
| of which showing | ${F[camera_show_us]:-?} µs |
| of which receiving and cutting | ${F[camera_cut_us]:-?} µs |
| bare libjpeg decode | ${F[camera_bare_us]} µs |

The camera path costs ${F[camera_ratio]} times the bare decode. The idle refused client
takes ${F[idle_percent]} % of a core. Resident memory after frames ${F[camera_memory]}."
}

section_console() {
  local id console_rows=() latency_rows=() console_verdict=() peer_row=""
  local console_warmup="${F[console_warmup]}" console_seconds="${F[console_seconds]}"
  for id in ${F[console_runs]}; do
    local c_us="${F[console_${id}_us]}" x_us="${F[console_${id}_xserver_us]}" p_us="${F[console_${id}_beside_us]}"
    local c_ratio="${F[console_${id}_ratio]}" label
    label="$(run_label "$id")"
    console_rows+=("| $label | $c_us µs | $x_us µs | $p_us µs | **$c_ratio** | ${F[console_${id}_bare_us]} µs | ${F[console_${id}_ratio_b2b]} | ${F[console_${id}_wakes]} for ${F[console_${id}_chunks]} chunks |")
    latency_rows+=("| $label | ${F[latency_${id}_median]} ms | **${F[latency_${id}_p99]} ms** | ${F[latency_${id}_max]} ms | ${F[latency_${id}_puts]} of ${F[latency_${id}_frames]} | ${F[latency_${id}_console_us]} µs |")
    console_verdict+=("$(awk -v r="$label" -v v="${F[verdict_console_$id]}" -v q="$c_ratio" -v c="$c_us" -v b="$p_us" 'BEGIN {
      if (v == "met") printf "At %s the goal of 1.0 x the bare decode beside it is **met** (%.2f x%s).", r, q, q <= 0.9 ? ", the stretch of 0.9 too" : ""
      else printf "At %s the goal of 1.0 x the bare decode beside it is **not met**: %.2f x, %.0f µs a frame where %.0f µs would meet it.", r, q, c, b }')")
  done
  if [ -n "${F[peer_ratio]:-}" ]; then
    peer_row="| 25 a second | ${F[console_25_us]} + ${F[console_25_xserver_us]} µs against ${F[console_25_beside_us]} µs: ${F[console_25_ratio_x]} | ${F[viewer_us]} + ${F[viewer_xserver_us]} µs against ${F[viewer_beside_us]} µs: ${F[viewer_ratio_x]} | **${F[peer_ratio]}** |"
  fi
  printf '%s\n' "## The real console

\`scripts/measure-console.sh\`: \`trundelgui\` as users run it, its window in an X server
of its own (Xvfb, 24-bit), \"DCS900\" pressed with xdotool, fed on 127.0.0.1 by the
bench's camera (\`bench/console/console_camera\`): 50 different camera-like 320 x 240
pictures of its own (libjpeg's encoder), or 50 that FFmpeg's encoder made from a
photograph (ImageMagick's built-in rose over a plasma texture, panned and with a moving
grain: \`photo_frames\` in scripts/helpers.sh), each frame in two writes (the 51-byte
header, 2 ms later the JPEG with the boundary text; over segments the JPEG in writes of
1448 bytes, 123 µs apart, as a 100 Mbit/s link delivers it), at a fixed rate;
$console_warmup s to warm up, then $console_seconds s measured.

- **CPU per frame**: the CPU time of the whole console process (every thread, user and
  system) and of the X server's, read by the camera from their process CPU clocks,
  divided by the frames sent meanwhile. The console runs without its put trace here.
- **The paced bare decode beside it**, the goal's measure: a thread of the camera decodes
  each frame as it sends it, with libjpeg alone (its memory source, the decoder's five
  settings, one row a call into one area, as libjpeg's own example reads), at the same
  moments as the console, so that both meet the same load of a shared machine. The
  measured frames fall into five consecutive parts, each a pair of the console's figure
  and the bare decode's; the ratio is the median of the five pairs' ratios. After the
  stream the same decode back to back (median of 5 rounds), with hot caches that a live
  viewer never has.
- **Wakes**: how often the console's receive thread waited (its voluntary context
  switches, from \`/proc\`), a frame; beside it the chunks a frame at the least (the
  header, then chunks of at most 9000 bytes).

| run | console | X server | bare decode beside it | ratio | bare back to back | ratio to it | wakes a frame |
| --- | --- | --- | --- | --- | --- | --- | --- |
$(printf '%s\n' "${console_rows[@]}")

$(printf '%s ' "${console_verdict[@]}")

**Latency and puts**, in a run of their own for each: the camera notes the time
(\`CLOCK_MONOTONIC\`) just before the last write of each frame (a console woken by that
write may put the picture before the write has returned to the camera); the console, run with
\`TRUNDEL_PUT_TRACE\`, notes the same clock each time it has handed a put of its window to
the X connection (\`platform/PutTrace.h\`). Each put of the measured window counts
against the newest frame written before it; puts fewer than frames means frames were
skipped. The console's CPU in that run, trace and all, is shown for comparison only.

| run | latency median | p99 | max | puts of frames | console CPU with the trace |
| --- | --- | --- | --- | --- | --- |
$(printf '%s\n' "${latency_rows[@]}")

**The peer**: the same 50 frames, from the same camera as a standard
\`multipart/x-mixed-replace\` stream (\`GET /stream\`, each part with its
\`Content-Length\`), shown under the same kind of Xvfb by \`gst-launch-1.0 souphttpsrc !
multipartdemux ! jpegdec ! videoconvert ! ximagesink sync=false\` (Debian's GStreamer 1.0;
\`TRUNDEL_VIEWER=gstreamer\`), its CPU and the X server's measured the same way. Each
side's CPU with its X server is set against the bare decode beside it, and the ratio is
that of the two, so that the two runs compare though the load moves between them.

| frames a second | console + X server | GStreamer viewer + X server | ratio |
| --- | --- | --- | --- |
${peer_row:-| 25 | - | - | no figures |}"
}

section_pictures() {
  printf '%s\n' "## The real console with its picture window

The run of the real console at 25 frames a second, once more with the picture window
opened (F2, 640 x 480, each picture scaled into it) before the measured frames, and once
more with a recording running too (Ctrl+R, every picture's JPEG into a Matroska file in
the run's own folder, in memory where \`/dev/shm\` exists). Each against the bare decode
beside it: what the window costs beyond the plain console is the goal's measure, in bare
decodes.

| 25 frames a second | console CPU per frame | X server per frame | bare decode beside it | ratio |
| --- | --- | --- | --- | --- |
| plain console | ${F[console_25_us]} µs | ${F[console_25_xserver_us]} µs | ${F[console_25_beside_us]} µs | ${F[console_25_ratio]} |
| picture window 640 x 480 | ${F[window_us]} µs | ${F[window_xserver_us]} µs | ${F[window_beside_us]} µs | ${F[window_ratio]} |
| picture window and a recording | ${F[pictures_us]} µs | ${F[pictures_xserver_us]} µs | ${F[pictures_beside_us]} µs | ${F[pictures_ratio]} |

The window costs $(fmt "${F[window_more]}" 2) bare decodes beyond the plain console."
}

section_http() {
  if [ "${F[verdict_http]}" = skipped ]; then
    printf '%s\n' "## The real console on the http road

Skipped: ${F[http_skipped]} (\`scripts/measure-console-http.sh\` found no sign of it in
\`trundelgui\`)."
    return
  fi
  local http_fps="${F[http_fps]}" console_warmup="${F[console_warmup]}" console_seconds="${F[console_seconds]}"
  local h_profile id rows=() sentences=()
  for id in ${F[http_runs]}; do
    rows+=("| $(http_label "$id"), ${F[${id}_pictures]} | ${F[${id}_us]} µs | ${F[${id}_xserver_us]:-?} µs | ${F[${id}_beside_us]} µs | **${F[${id}_ratio]}** | ${F[${id}_bare_us]} µs | ${F[${id}_ratio_b2b]} | ${F[${id}_puts]} of ${F[${id}_frames]} |")
    sentences+=("$(awk -v l="$(http_label "$id")" -v v="${F[verdict_$id]}" -v q="${F[${id}_ratio]}" -v c="${F[${id}_us]}" -v b="${F[${id}_beside_us]}" -v s="${F[${id}_shown]}" 'BEGIN {
      if (s != 1) printf "With %s the goal is **not met**: the window did not show the pictures that came.", l
      else if (v == "met") printf "With %s the goal of 0.8 x the bare decode beside it is **met** (%.2f x).", l, q
      else printf "With %s the goal of 0.8 x the bare decode beside it is **not met**: %.2f x, %.0f µs a frame where %.0f µs would meet it.", l, q, c, b * 0.8 }')")
  done
  h_profile="$(http_profile)"
  if [ -n "$h_profile" ]; then
    h_profile="

\`perf record\` on the console during one more run with the test pattern (its sampling
costs CPU of its own): each function's or library's share of the console's samples (1 %
and more), times the ${F[http_us]} µs a frame above.

| where | share | per frame |
| --- | --- | --- |
$h_profile"
  fi
  printf '%s\n' "## The real console on the http road

\`scripts/measure-console-http.sh\`: \`trundelgui\` under Xvfb as above, its camera
address the URL of FFmpeg's own MJPEG server on 127.0.0.1 (\`ffmpeg -re -stream_loop -1
... -f mpjpeg -listen 1\`, which answers in chunks), serving in a loop 60 pictures of
640 x 480, 4:2:0, made by FFmpeg's encoder: its test pattern with a moving grain, or
frames of a photograph (\`photo_frames\`), at $http_fps a second; \"DCS900\" pressed with
xdotool; $console_warmup s to warm up once the pictures show, then $console_seconds s measured. The
console's and the X server's CPU come from their process CPU clocks, divided by the
frames the server sent at its rate meanwhile; the puts of the window are counted from
its trace. Beside the console, at the same moments, the measuring tool decodes the same
frames at the same rate with libjpeg alone (the decoder's settings, one row a call): the
goal's measure, in five pairs whose median ratio is the figure; after the run the same
decode back to back (median of 5 rounds).

| frames | console | X server | bare decode beside it | ratio | bare back to back | ratio to it | puts of frames |
| --- | --- | --- | --- | --- | --- | --- | --- |
$(printf '%s\n' "${rows[@]}")

$(printf '%s ' "${sentences[@]}")$h_profile"
}

section_profile() {
  local prof_us="${F[profile_us]}" scale_us="${F[profile_scale_us]}" prof_table
  prof_table="$(for thread in "receive:camera receive thread" "ui:user-interface thread" \
      "xevents:X event reader thread" "other:other threads"; do
    [ -n "${F[profile_${thread%%:*}]:-}" ] || continue
    awk -v name="${thread#*:}" -v shares="${F[profile_${thread%%:*}]}" -v us="$scale_us" 'BEGIN {
      split(shares, v, " ")
      printf "| %s | %.0f µs |", name, v[1] / 100 * us
      for (k = 2; k <= 7; k++) printf " %.0f |", v[k] / 100 * us
      printf "\n" }'
  done)"
  printf '%s\n' "## Where the time of the real console goes

\`perf record\` on the console during one more run at 25 frames a second (${prof_us} µs a
frame in that run, the sampling's own cost included); each thread's and library's share
of the samples, times the ${scale_us} µs a frame of the run at 25 without perf.

| thread | all | libjpeg (decode) | the console's own code (row conversions, cutting) | C library (copies, allocation) | kernel (receives, wake-ups, the X connection) | Qt, xcb, glib (event loop, presentation) | other |
| --- | --- | --- | --- | --- | --- | --- | --- |
$prof_table

The decode inside the console costs about what the bare decode beside it does. The
rest is the frame's way from the socket to the screen, kept as the console's design lays
it out: the receives of a frame (the header's, then one for each chunk of the rest that
its header announced, however many segments it came in) and the receive thread's
wake-ups, the clearing of the 30000-byte frame area every turn; then
one pass from the decoder's rows to the X server's pixels, written straight into the
shared segment that the put reads (the DIB section is still made and deleted, its
picture the decoder's rows), and the put itself from the receive thread on an X
connection of its own, a request after every second put telling when the server is
done with both segments. The user-interface thread and Qt's X event reader no longer
take part in a frame (\`platform/X11PicturePut\`)."
}

section_robot_period() {
  printf '%s\n' "## Robot link period

A \`RobotDrive\` connected to a recording robot on 127.0.0.1 (\`measure_robot_period\`,
the tool of \`scripts/measure-robot-period.sh\`): the times between the arrivals of
${F[robot_periods]} successive messages.

| median period | off 120 ms | p99 deviation from 120 ms | min / max period |
| --- | --- | --- | --- |
| ${F[robot_median]} ms | $(period_off) % | ${F[robot_p99]} ms | ${F[robot_minmax]} |"
}

section_robot_soak() {
  local i soak_cycles="${F[soak_cycles]}" states
  states="$(for ((i = 1; i <= F[soak_states]; i++)); do printf '%s\n' "${F[soak_state_$i]}"; done)"
  printf '%s\n' "## Memory of the robot link

\`trundel_soak robot $soak_cycles 20\` (the robot soak of \`scripts/soak.sh\`$([ "$(fact quick)" = 1 ] && echo ', shorter here')):
Connect/Disconnect cycles of 20 drives side by side against a draining peer on
127.0.0.1; resident memory, descriptors and threads of the process after the first
tenth of the run, at its middle and at its end.

\`\`\`
$states
\`\`\`"
}

quick=""
[ "$(fact quick)" = 1 ] && quick=" --quick"
{
  echo "# Benchmarks"
  echo
  echo "Written by \`scripts/bench.sh$quick\` on $(fact written); every figure below comes"
  echo "from this one run. Run it again to measure your own machine (see the README's"
  echo "Benchmarks section); figures from a machine with other work on it move from run to run."
  echo
  echo "## Machine"
  echo
  echo "| | |"
  echo "| --- | --- |"
  echo "| CPU | $(fact model | sed 's/^$/unknown/') |"
  echo "| cores | $(fact used) used of $(fact online | sed 's/^$/?/') online |"
  echo "| kernel | $(fact kernel) |"
  echo "| compiler | $(fact compiler) |"
  echo "| build | Release (-O3) |"
  echo "| load average at the start | $(fact load_start) |"
  echo "| load average at the end | $(fact load_end) |"
  echo
  echo "## Goals"
  echo
  echo "| goal | figure | verdict |"
  echo "| --- | --- | --- |"
  for row in ${F[rows]}; do
    goal_row "$row"
  done
  for section in ${F[sections]}; do
    echo
    "section_$section"
  done
} > "$out"
