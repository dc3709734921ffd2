# The latency bench's part of scripts/bench.sh; sourced by it, never run. Uses its
# measure, keep, goal, rows, sections, failed, raw, BUILD and quick.
#   bench_latency   scripts/measure-latency.sh once: the console and three other viewers
#                   on one RTSP stream; keeps their figures and decides three goals
# Kept, for each viewer V measured (latency_viewers, in order): rtsp_V_median,
# rtsp_V_p95, rtsp_V_min, rtsp_V_max (ms, from a flip handed to the encoder to the
# pixels changing), rtsp_V_shown and rtsp_V_due (flips shown of those due while
# watched), rtsp_V_other (changes that showed no flip), rtsp_V_share_median and
# rtsp_V_share_p95 (ms, from the flip's first packet out of the server), rtsp_V_cpu and
# rtsp_V_xserver (µs a picture). Goals: rtsp_latency (the console's median and p95
# below every other viewer's), rtsp_share (the console's share at the 95th percentile
# under one picture interval at 30 a second), rtsp_cpu (the console and its X server
# at most the GStreamer viewer and its X server, per picture).

bench_latency() {
  local warmup=3 cpu_seconds=20 watch_seconds=60
  [ "$quick" -eq 1 ] && warmup=1 cpu_seconds=5 watch_seconds=15
  keep latency_warmup "$warmup" latency_cpu_seconds "$cpu_seconds" latency_watch_seconds "$watch_seconds"
  measure latency env TRUNDEL_BENCH_BUILD="$BUILD" bash "$TRUNDEL_ROOT/scripts/measure-latency.sh" \
    "$warmup" "$cpu_seconds" "$watch_seconds" || true
  local f="$raw/latency.txt" v measured=() missing=()
  for v in console ffplay_low ffplay gstreamer; do
    local line share cpu
    line="$(sed -n "s/^latency $v: median \([0-9.]*\) ms, p95 \([0-9.]*\) ms, min \([0-9.]*\) ms, max \([0-9.]*\) ms; \([0-9]*\) of \([0-9]*\) flips shown, \([0-9]*\) other changes\$/\1 \2 \3 \4 \5 \6 \7/p" "$f")"
    share="$(sed -n "s/^share $v: median \([0-9.]*\) ms, p95 \([0-9.]*\) ms\$/\1 \2/p" "$f")"
    cpu="$(sed -n "s/^cpu $v: viewer \([0-9.]*\) us, xserver \([0-9.]*\) us a picture.*/\1 \2/p" "$f")"
    if [ "$v" = console ] && grep -q '^skipped console: ' "$f"; then
      keep rtsp_console_skipped "$(sed -n 's/^skipped console: //p' "$f" | head -1)"
      continue
    fi
    if [ -z "$line" ] || [ -z "$cpu" ]; then
      missing+=("$v")
      continue
    fi
    local med p95 min max shown due other s_med s_p95 c_us x_us
    read -r med p95 min max shown due other <<< "$line"
    read -r s_med s_p95 <<< "$share" || true
    read -r c_us x_us <<< "$cpu"
    keep "rtsp_${v}_median" "$med" "rtsp_${v}_p95" "$p95" "rtsp_${v}_min" "$min" "rtsp_${v}_max" "$max" \
      "rtsp_${v}_shown" "$shown" "rtsp_${v}_due" "$due" "rtsp_${v}_other" "$other" \
      "rtsp_${v}_share_median" "${s_med:-}" "rtsp_${v}_share_p95" "${s_p95:-}" \
      "rtsp_${v}_cpu" "$c_us" "rtsp_${v}_xserver" "$x_us"
    measured+=("$v")
  done
  keep latency_viewers "${measured[*]}"
  if [ ${#missing[@]} -gt 0 ]; then
    echo "bench.sh: the latency bench gave no figures for ${missing[*]}" >&2
    failed=1
  fi
  [ ${#measured[@]} -gt 0 ] || return 0
  sections+=(latency)
  local name
  if [[ " ${measured[*]} " != *" console "* ]]; then
    for name in rtsp_latency rtsp_share rtsp_cpu; do
      rows+=("$name")
      keep "verdict_$name" skipped "close_$name" 0
    done
    return 0
  fi
  # The console against each other viewer measured; a viewer without figures has
  # already made the run fail.
  local met=1 close=0 fig ours theirs
  for v in "${measured[@]}"; do
    [ "$v" = console ] && continue
    for fig in median p95; do
      ours="$(kept "rtsp_console_$fig")" theirs="$(kept "rtsp_${v}_$fig")"
      [ "$(awk -v a="$ours" -v b="$theirs" 'BEGIN { print (a < b) ? 1 : 0 }')" = 1 ] || met=0
      [ "$(near "$ours" "$theirs")" = 1 ] && close=1
    done
  done
  goal rtsp_latency "$met" "$close"
  local share_p95
  share_p95="$(kept rtsp_console_share_p95)"
  if [ -n "$share_p95" ]; then
    goal rtsp_share "$(awk -v p="$share_p95" 'BEGIN { print (p < 1000 / 30) ? 1 : 0 }')" "$(near "$share_p95" 33.333)"
  else
    echo "bench.sh: the server noted no packet times; the console's share is not known" >&2
    failed=1
  fi
  if [[ " ${measured[*]} " == *" gstreamer "* ]]; then
    local cpu_ratio
    cpu_ratio="$(awk -v c="$(kept rtsp_console_cpu)" -v x="$(kept rtsp_console_xserver)" \
      -v g="$(kept rtsp_gstreamer_cpu)" -v y="$(kept rtsp_gstreamer_xserver)" 'BEGIN { printf "%.3f", (c + x) / (g + y) }')"
    keep rtsp_cpu_ratio "$cpu_ratio"
    goal rtsp_cpu "$(le "$cpu_ratio" 1)" "$(near "$cpu_ratio" 1)"
  fi
}

# kept NAME: the figure NAME as bench.sh kept it, empty when it kept none.
kept() { sed -n "s/^$1=//p" "$page/figures" | tail -1; }
