# The latency bench's part of the page; sourced by scripts/bench-page.sh, never run.
# Reads its F (the figures that scripts/bench-latency.sh kept) and its verdict.
#   latency_goal_row ID   the goals table's row of rtsp_latency, rtsp_share or rtsp_cpu
#   section_latency       the section of the latency bench

# latency_viewer V: the viewer's name on the page.
latency_viewer() {
  case "$1" in
  console) echo "the console (\`trundelgui\`, its rtsp:// road)" ;;
  ffplay_low) echo "\`ffplay -fflags nobuffer -flags low_delay -framedrop\`" ;;
  ffplay) echo "\`ffplay\` as it comes" ;;
  gstreamer) echo "\`gst-launch-1.0 rtspsrc latency=0 ! decodebin ! videoconvert ! ximagesink sync=false\`" ;;
  *) echo "$1" ;;
  esac
}

# latency_short V: the viewer's short name, for the goals table.
latency_short() {
  case "$1" in
  ffplay_low) echo "ffplay with its low-delay flags" ;;
  ffplay) echo "ffplay as it comes" ;;
  gstreamer) echo "the GStreamer viewer" ;;
  *) echo "$1" ;;
  esac
}

# The other viewers measured, and the one of them with the lowest median.
latency_others() { local v; for v in ${F[latency_viewers]}; do [ "$v" = console ] || echo "$v"; done; }
latency_fastest_other() {
  local v
  for v in $(latency_others); do echo "${F[rtsp_${v}_median]} $v"; done | sort -n | head -1 | cut -d' ' -f2
}

latency_goal_row() {
  local id="$1" goal why fastest v
  case "$id" in
  rtsp_latency) goal="RTSP, 640 x 480 at 30 a second: the console's latency (flip handed to the encoder to pixels), median and 95th percentile, below every other viewer's" ;;
  rtsp_share) goal="RTSP: the console's own share (the flip's first packet out of the server to pixels), 95th percentile < 33.3 ms" ;;
  rtsp_cpu) goal="RTSP: console + X server CPU per picture <= GStreamer viewer + X server" ;;
  esac
  if [ "${F[verdict_$id]}" = skipped ]; then
    echo "| $goal | - | skipped: ${F[rtsp_console_skipped]:-the console was not measured} |"
    return
  fi
  case "$id" in
  rtsp_latency)
    fastest="$(latency_fastest_other)"
    why="$(for v in $(latency_others); do
      awk -v v="$(latency_short "$v")" -v m="${F[rtsp_${v}_median]}" -v p="${F[rtsp_${v}_p95]}" -v cm="${F[rtsp_console_median]}" -v cp="${F[rtsp_console_p95]}" 'BEGIN {
        if (cm >= m && cp >= p) printf "%s gave %s ms at the median and %s ms at the 95th percentile; ", v, m, p
        else if (cm >= m) printf "%s gave %s ms at the median, the console %s ms; ", v, m, cm
        else if (cp >= p) printf "%s gave %s ms at the 95th percentile, the console %s ms; ", v, p, cp }'
    done)"
    why="${why%; }"
    # Met: how far below the fastest other it came, which a close call needs said.
    [ -n "$why" ] || why="$(awk -v v="$(latency_short "$fastest")" -v m="${F[rtsp_${fastest}_median]}" -v p="${F[rtsp_${fastest}_p95]}" -v cm="${F[rtsp_console_median]}" -v cp="${F[rtsp_console_p95]}" 'BEGIN {
      printf "%.1f ms below %s at the median and %.1f ms at the 95th percentile, on a watcher that reads the screen every 0.5 ms", m - cm, v, p - cp }')"
    echo "| $goal | console: median ${F[rtsp_console_median]} ms, p95 ${F[rtsp_console_p95]} ms; the fastest other, $(latency_short "$fastest"): ${F[rtsp_${fastest}_median]} ms, ${F[rtsp_${fastest}_p95]} ms | $(verdict rtsp_latency "$why") |" ;;
  rtsp_share)
    # A median over the interval is every picture held back, not a few late ones.
    why="$(awk -v m="${F[rtsp_console_share_median]}" 'BEGIN {
      if (m >= 1000 / 30) printf "the median alone, %s ms, is over a picture interval: every picture is held back, not a few late ones", m
      else printf "a few pictures come later than a picture interval: other load on the machine delays the decode or the way to the screen" }')"
    echo "| $goal | ${F[rtsp_console_share_p95]} ms (median ${F[rtsp_console_share_median]} ms) | $(verdict rtsp_share "$why") |" ;;
  rtsp_cpu)
    echo "| $goal | ${F[rtsp_cpu_ratio]} (${F[rtsp_console_cpu]} + ${F[rtsp_console_xserver]} µs against ${F[rtsp_gstreamer_cpu]} + ${F[rtsp_gstreamer_xserver]} µs) | $(verdict rtsp_cpu \
      "the console's decode, scaling into its block and put cost more than the GStreamer viewer's decode and put") |" ;;
  esac
}

section_latency() {
  local v table skipped=""
  table="$(for v in ${F[latency_viewers]}; do
    echo "| $(latency_viewer "$v") | ${F[rtsp_${v}_median]} ms | ${F[rtsp_${v}_p95]} ms | ${F[rtsp_${v}_min]} to ${F[rtsp_${v}_max]} ms | ${F[rtsp_${v}_shown]} of ${F[rtsp_${v}_due]} | ${F[rtsp_${v}_other]} | ${F[rtsp_${v}_share_median]:-?} ms | ${F[rtsp_${v}_share_p95]:-?} ms | ${F[rtsp_${v}_cpu]} µs | ${F[rtsp_${v}_xserver]} µs |"
  done)"
  [ -z "${F[rtsp_console_skipped]:-}" ] || skipped="

The console was not measured: ${F[rtsp_console_skipped]} (\`scripts/measure-latency.sh\`
found no sign of it in \`trundelgui\`); the other viewers were."
  printf '%s\n' "## Latency on the rtsp road, against the viewers a user would pick instead

\`scripts/measure-latency.sh\`: GStreamer's RTSP server on 127.0.0.1
(\`bench/latency/flip_server.py\`, gst-rtsp-server through python3-gi) encodes 640 x 480
pictures at 30 a second with \`x264enc tune=zerolatency speed-preset=ultrafast\` (a key
picture every second), one stream shared by every viewer, each packet sent as soon as
it is made. The pictures are black or white under a fine grain that moves every
picture, and flip from one to the other after a pseudo-random 0.4 to 1 s; the server
notes on \`CLOCK_MONOTONIC\` when each flip's first picture is handed to the encoder
and when its first RTP packet leaves the payloader. Every viewer shows the stream at
once, each in an X server of its own (Xvfb, 24-bit). \`bench/latency/latency_watch\`
finds on each screen a point inside the flipping picture, then measures, in turn:

- **CPU per picture**: the CPU time of each viewer's process (every thread) and of its
  X server over ${F[latency_cpu_seconds]} s, after ${F[latency_warmup]} s to warm up, divided by the pictures the
  server sent meanwhile; nothing reads the screens then.
- **Latency**: for ${F[latency_watch_seconds]} s, the pixels under each point read every half
  millisecond (\`GetImage\` of 2 x 2 pixels, the requests to every X server sent before
  any reply is awaited, a change timed when its reply came); each change paired with
  the flip it shows. The delays of every change from every earlier flip of its colour
  crowd at the viewer's true delay, which the uneven holds keep apart from every other;
  each flip then takes the change of its colour nearest to it plus that delay, within
  390 ms and after its first packet left the server. A change that belongs to no flip
  (a broken or an older picture, shown and replaced) is counted, not timed; a flip
  shown by no change is counted among those due.
- **Own share**: the same changes timed from the flip's first packet out of the server
  instead, which leaves out the encoder: what the viewer itself takes, from the packets
  on loopback to the pixels on the screen.

| viewer | latency median | p95 | min to max | flips shown of due | other changes | own share median | p95 | CPU a picture | X server a picture |
| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |
$table$skipped"
}
