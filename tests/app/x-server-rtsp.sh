#!/usr/bin/env bash
# The RTSP road as users meet it: the real trundelgui on the X server (Xvfb with openbox,
# through tests/platform/x11/on-x-server.sh -wm) showing GStreamer's RTSP server (H.264,
# 640 x 480 at 30, one stream for every client) on loopback, the simulator's robot
# beside it, keys typed through the server (xdotool). It checks that the block shows
# the picture, that Ctrl+S saves a JPEG of the picture's own size encoded from it, and
# that Ctrl+R records the camera's own packets: ffprobe reads an H.264 track whose
# packets are ones a plain `ffmpeg -rtsp_transport tcp -i URL -c copy` of the same
# stream keeps, in the same order, from a key frame on, beside the wheel-command track.
#   on-x-server.sh -wm bash x-server-rtsp.sh TRUNDELGUI TRUNDEL-SIM
# Every wait is bounded; everything started here is stopped on the way out.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/helpers.sh"

console="$1"
sim="$2"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
test_frame x-server-rtsp

[ -n "${DISPLAY:-}" ] || fail "no X server: run it through on-x-server.sh -wm"
/usr/bin/python3 -c 'import gi; gi.require_version("GstRtspServer", "1.0")' 2> /dev/null || {
  echo "x-server-rtsp: GStreamer's RTSP server is not installed (scripts/setup.sh installs it); skipped"
  exit 0
}

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
rtsp_port="$(free_port)"
url="rtsp://127.0.0.1:$rtsp_port/cam"
/usr/bin/python3 "$root/tests/support/tools/rtsp-server.py" --port "$rtsp_port" --shared --pipeline \
  'videotestsrc is-live=true pattern=ball ! video/x-raw,width=640,height=480,framerate=30/1 ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=30 ! rtph264pay name=pay0 pt=96 config-interval=-1' \
  > "$work/rtsp-server.log" 2>&1 &
pids+=($!)
wait_until 10 grep -qs '^ready' "$work/rtsp-server.log" || fail "the RTSP server did not start"

csv="$work/robot.csv"
"$sim" --robot-port 0 --camera-port 0 --csv "$csv" > "$work/ports" 2> "$work/sim.log" &
pids+=($!)
wait_until 10 grep -qs '^robot-port=' "$work/ports" || fail "the simulator did not start"
robot_port="$(sed -n 's/^robot-port=\([0-9]*\) .*/\1/p' "$work/ports")"

mkdir -p "$work/pictures" "$work/videos"
write_settings "$work/config/trundel/registry.reg" "$url" 554 127.0.0.1 "$robot_port"
printf 'XDG_PICTURES_DIR="%s"\nXDG_VIDEOS_DIR="%s"\n' "$work/pictures" "$work/videos" > "$work/config/user-dirs.dirs"
XDG_CONFIG_HOME="$work/config" "$console" >> "$work/console.log" 2>&1 &
console_pid=$!
pids+=("$console_pid")

console_gone() { ! kill -0 "$console_pid" 2> /dev/null; }
shot() { xwd -silent -id "$1" > "$work/$2.xwd" && convert "xwd:$work/$2.xwd" "png:$work/$2.png"; }

wait_until 20 has_window TRUNDEL_PPC_GUI || fail "the console's window did not open"
console_window="$(window_named TRUNDEL_PPC_GUI)"
x windowactivate --sync "$console_window"
# ComON, its box answered; then DCS900, which starts the camera the settings name.
x mousemove --window "$console_window" 42 252 click 1
wait_until 10 has_window Connected || fail "no \"Connected\" box after ComON"
x windowactivate --sync "$(window_named Connected)" key Return
wait_until 10 no_window Connected || fail "the box did not close"
x windowactivate --sync "$console_window"
x mousemove --window "$console_window" 121 236 click 1
x mousemove --window "$console_window" 300 300

# The block: a 640 x 480 picture fitted to 240 x 180, between bars of the background.
block() { shot "$console_window" "$1" && convert "$work/$1.png" -crop 240x180+0+20 +repage "$work/$1.png"; }
block_is_picture() { block block && [ "$(convert "$work/block.png" -format '%k' info:)" -gt 50 ]; }
wait_until 10 block_is_picture || fail "no picture in the console's block"

# Ctrl+S: a JPEG of the picture's own size, made here from the decoded picture.
x key ctrl+s
snapshot_made() { compgen -G "$work/pictures/trundel/trundel-*.jpg" > /dev/null; }
wait_until 5 snapshot_made || fail "Ctrl+S saved no snapshot"
snapshot="$(compgen -G "$work/pictures/trundel/trundel-*.jpg" | head -n 1)"
[ "$(identify -format '%m %wx%h' "$snapshot")" = "JPEG 640x480" ] ||
  fail "the snapshot is $(identify -format '%m %wx%h' "$snapshot"), not a 640 x 480 JPEG"
quality="$(identify -format '%Q' "$snapshot")"
[ "$quality" -ge 94 ] || fail "the snapshot's quality reads $quality, not 95"

# Ctrl+R for 3 s with Up held for a while, while FFmpeg copies the same stream.
timeout 20 ffmpeg -hide_banner -nostdin -loglevel error -rtsp_transport tcp -i "$url" -t 8 -c copy -y \
  "$work/reference.mkv" > "$work/reference.log" 2>&1 &
reference_pid=$!
pids+=("$reference_pid")
sleep 2
x windowactivate --sync "$console_window" key ctrl+r
sleep 0.5
x keydown Up; sleep 1; x keyup Up
sleep 1.5
x key ctrl+r
wait "$reference_pid" || fail "FFmpeg's copy of the stream failed"
recording="$(compgen -G "$work/videos/trundel/trundel-*.mkv" | head -n 1)" || true
[ -n "$recording" ] || fail "Ctrl+R made no recording"
streams="$(ffprobe -v error -show_entries stream=codec_type,codec_name,width,height -of csv=p=0 "$recording")"
grep -q '^h264,video,640,480$' <<< "$streams" || fail "no 640 x 480 H.264 track in the recording: $streams"
grep -q ',subtitle' <<< "$streams" || fail "no text track in the recording: $streams"
ffmpeg -v error -i "$recording" -map 0:s:0 -f srt - > "$work/commands.srt" || fail "the text track cannot be read"
grep -q '^7C 7C  60 60$' "$work/commands.srt" || fail "the text track lacks the held key's 7C 7C"

# The packets: each one's bytes, as both files keep them, in order.
packets() { ffmpeg -v error -i "$1" -map 0:v:0 -c copy -f framemd5 - | grep -v '^#' | awk -F, '{ print $NF }'; }
packets "$recording" > "$work/ours.md5"
packets "$work/reference.mkv" > "$work/reference.md5"
first_key="$(ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 "$recording" | sed -n 1p)"
[ "${first_key:0:1}" = K ] || fail "the recording does not start at a key frame (flags $first_key)"
python3 - "$work/ours.md5" "$work/reference.md5" <<'PY' || fail "the recording's packets are not the camera's own"
import sys
ours, reference = ([line.strip() for line in open(name)] for name in sys.argv[1:3])
found = any(reference[i:i + len(ours)] == ours for i in range(len(reference) - len(ours) + 1))
print("x-server-rtsp: %d packets recorded, %d in FFmpeg's copy, a run of it: %s" % (len(ours), len(reference), found))
sys.exit(0 if len(ours) >= 60 and found else 1)
PY

x windowactivate --sync "$console_window" key Escape
wait_until 10 console_gone || fail "the console did not close on Escape"
status=0
wait "$console_pid" || status=$?
[ "$status" -eq 0 ] || fail "the console ended with status $status"
echo "x-server-rtsp: the RTSP camera was shown, saved and recorded as expected"
