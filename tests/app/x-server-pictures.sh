#!/usr/bin/env bash
# The picture window as users meet it: the real trundelgui on the X server (Xvfb,
# 800 x 600) with a window manager (openbox) that tests/platform/x11/on-x-server.sh -wm
# runs it on, against the simulator's robot and camera on loopback, keys typed through
# the server (xdotool). It checks that F2 opens the window, that at three sizes (its
# first, twice the camera's, among them) and at full screen it shows the camera's whole
# picture scaled (the snapshot's own picture, scaled by ImageMagick, within a small
# tolerance), that the console's block stays pixel for pixel as it was, that the arrow
# keys there send the robot what they send from the console, that moving the focus
# with a key held sends 00 00 within a period, that Ctrl+S keeps bytes the camera sent,
# that Ctrl+R records a file ffprobe reads with its text track, that the window opens
# again at the next start where it was, and that SIGTERM during a recording leaves a
# finished file.
#   on-x-server.sh -wm bash x-server-pictures.sh TRUNDELGUI TRUNDEL-SIM
# Every wait is bounded; everything started here is stopped on the way out.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/helpers.sh"

console="$1"
sim="$2"
test_frame x-server-pictures

[ -n "${DISPLAY:-}" ] || fail "no X server: run it through on-x-server.sh -wm"


# The robot logs every message; the camera sends 25 pictures a second.
csv="$work/robot.csv"
"$sim" --robot-port 0 --camera-port 0 --fps 25 --csv "$csv" > "$work/ports" 2> "$work/sim.log" &
pids+=($!)
wait_until 10 grep -qs '^robot-port=' "$work/ports" || fail "the simulator did not start"
robot_port="$(sed -n 's/^robot-port=\([0-9]*\) .*/\1/p' "$work/ports")"
camera_port="$(sed -n 's/.*camera-port=\([0-9]*\).*/\1/p' "$work/ports")"

# Settings and user folders of this run only.
mkdir -p "$work/pictures" "$work/videos"
write_settings "$work/config/trundel/registry.reg" 127.0.0.1 "$camera_port" 127.0.0.1 "$robot_port"
printf 'XDG_PICTURES_DIR="%s"\nXDG_VIDEOS_DIR="%s"\n' "$work/pictures" "$work/videos" > "$work/config/user-dirs.dirs"

start_console() {
  XDG_CONFIG_HOME="$work/config" "$console" >> "$work/console.log" 2>&1 &
  console_pid=$!
  pids+=("$console_pid")
}
start_console

console_gone() { ! kill -0 "$console_pid" 2> /dev/null; }
size_of() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }
# shot WINDOW NAME: the window's pixels as $work/NAME.png.
shot() { xwd -silent -id "$1" > "$work/$2.xwd" && convert "xwd:$work/$2.xwd" "png:$work/$2.png"; }

wait_until 20 has_window TRUNDEL_PPC_GUI || fail "the console's window did not open"
console_window="$(window_named TRUNDEL_PPC_GUI)"
# Out of the way of the picture window, whose pixels would otherwise be read as its own.
x windowmove --sync "$console_window" 500 260
x windowactivate --sync "$console_window"

# ComON, the box answered; then DCS900 (buttons in the middle, 7/4 pixel a dialog unit).
x mousemove --window "$console_window" 42 252 click 1
wait_until 10 has_window Connected || fail "no \"Connected\" box after ComON"
x windowactivate --sync "$(window_named Connected)" key Return
wait_until 10 no_window Connected || fail "the box did not close"
x windowactivate --sync "$console_window"
x mousemove --window "$console_window" 121 236 click 1
x mousemove --window "$console_window" 300 300

# The console's block: the top left 240 x 220 of the window. The robot stands still, so
# the camera's picture does not change.
block() { shot "$console_window" "$1" && convert "$work/$1.png" -crop 240x220+0+0 +repage "$work/$1.png"; }
block_is_picture() { block block-before && [ "$(convert "$work/block-before.png" -format '%k' info:)" -gt 50 ]; }
wait_until 10 block_is_picture || fail "no picture in the console's block"
sleep 0.5
block block-before

# F2 in the console opens the picture window, named after the camera.
title="Picture 127.0.0.1:$camera_port"
x key F2
wait_until 10 has_window "$title" || fail "F2 opened no window \"$title\""
picture_window="$(window_named "$title")"
x windowmove --sync "$picture_window" 0 0
x windowactivate --sync "$picture_window"

# The snapshot: the picture the camera sent, byte for byte; also the frame to compare with.
timeout 3 curl -s --max-time 2 "http://127.0.0.1:$camera_port/VIDEO.CGI" -o "$work/stream.bin" || true
x key ctrl+s
snapshot_made() { compgen -G "$work/pictures/trundel/trundel-*.jpg" > /dev/null; }
wait_until 5 snapshot_made || fail "Ctrl+S saved no snapshot"
snapshot="$(compgen -G "$work/pictures/trundel/trundel-*.jpg" | head -n 1)"
python3 - "$work/stream.bin" "$snapshot" <<'PY' || fail "the snapshot's bytes are not a picture the camera sent"
import sys
stream, snap = (open(name, "rb").read() for name in sys.argv[1:3])
sys.exit(0 if snap.startswith(b"\xff\xd8") and snap.endswith(b"\xff\xd9") and snap in stream else 1)
PY
convert "$snapshot" "png:$work/frame.png"

# The window shows the whole frame scaled: compared with ImageMagick's scaling of it,
# black around, by the root mean square difference (0 to 1).
rmse() { { compare -metric RMSE "$1" "$2" null: 2>&1 || true; } | sed -n 's/.*(\(.*\)).*/\1/p'; }
shows_whole_frame() {
  local size="$1" name="$2" difference
  shot "$picture_window" "$name"
  # The frame as large as the window takes it with its shape, centred (the odd pixel of
  # the border below and to the right).
  local fit
  fit="$(identify -format '%w %h' "$work/frame.png" | awk -v size="$size" '{
    split(size, s, "x"); W = s[1]; H = s[2]; w = W; h = H
    if (W * $2 > H * $1) w = int((H * $1 + int($2 / 2)) / $2); else if (W * $2 < H * $1) h = int((W * $2 + int($1 / 2)) / $1)
    printf "%dx%d! +%d+%d", w, h, int((W - w) / 2), int((H - h) / 2) }')"
  convert -size "$size" xc:black \( "$work/frame.png" -filter Triangle -resize "${fit% *}" \) \
    -geometry "${fit#* }" -composite "png:$work/$name-expected.png"
  difference="$(rmse "$work/$name.png" "$work/$name-expected.png")"
  echo "x-server-pictures: at $size the picture differs by $difference"
  awk -v d="$difference" 'BEGIN { exit !(d != "" && d < 0.02) }'
}
sized_to() { [ "$(size_of "$picture_window")" = "$1" ]; }
for size in 640x480 400x300 480x220; do
  x windowsize "$picture_window" "${size%x*}" "${size#*x}"
  wait_until 5 sized_to "$size" || fail "the window did not take $size: $(size_of "$picture_window")"
  wait_until 5 shows_whole_frame "$size" "window-$size" || fail "the window at $size does not show the whole frame scaled"
done
# What a cut picture would give, so that the comparison can tell: the console's block scaled.
convert "$work/block-before.png" -filter Triangle -resize 480x220 -background black -gravity center -extent 480x220 \
  "png:$work/cut.png"
cut_difference="$(rmse "$work/window-480x220.png" "$work/cut.png")"
echo "x-server-pictures: the cut block scaled differs by $cut_difference"
awk -v d="$cut_difference" 'BEGIN { exit !(d > 0.02) }' || fail "the comparison cannot tell a cut picture ($cut_difference)"

x windowactivate --sync "$picture_window" key F11
wait_until 5 sized_to 800x600 || fail "F11 did not make the window full screen: $(size_of "$picture_window")"
wait_until 5 shows_whole_frame 800x600 full-screen || fail "full screen does not show the whole frame scaled"
x key Escape
wait_until 5 sized_to 480x220 || fail "Escape did not leave full screen: $(size_of "$picture_window")"
has_window TRUNDEL_PPC_GUI || fail "Escape in the picture window closed the console"

# The console's block, with the picture window open beside it: as it was.
block block-after
[ "$(compare -metric AE "$work/block-before.png" "$work/block-after.png" null: 2>&1 || true)" = 0 ] ||
  fail "the console's block changed with the picture window open"

# The arrow keys, from the console and from the picture window: the same bytes.
last_pair() { tail -n 1 "$csv" | cut -d, -f3,4; }
last_pair_is() { [ "$(last_pair)" = "$1" ]; }
robot_gets() { wait_until 5 last_pair_is "$1" || fail "the robot never got $1 (last: $(last_pair))"; }
drive_in() {
  x windowactivate --sync "$1"
  robot_gets 0x00,0x00
  x keydown Up; robot_gets 0x7c,0x7c; x keyup Up; robot_gets 0x00,0x00
  x keydown shift keydown Up; robot_gets 0x5e,0x5e; x keyup Up keyup shift; robot_gets 0x00,0x00
  x keydown Up keydown Left; robot_gets 0x40,0x7c; x keyup Left; robot_gets 0x7c,0x7c
  x keyup Up; robot_gets 0x00,0x00
}
drive_in "$console_window"
drive_in "$picture_window"

# The focus moved with Up held: the message after the one already under way is 00 00.
moved_with_key_held() {
  x windowactivate --sync "$1"
  x keydown Up
  robot_gets 0x7c,0x7c
  local from
  x windowactivate --sync "$2"
  from="$(wc -l < "$csv")"
  wait_until 5 bash -c "[ \$(wc -l < '$csv') -ge $((from + 2)) ]" || fail "the robot got no more messages"
  sed -n "$((from + 1)),$((from + 2))p" "$csv" | cut -d, -f3,4 | grep -q '^0x00,0x00$' ||
    fail "moving the focus from $1 to $2 with Up held did not stop the robot within a period"
  sleep 0.5
  last_pair_is 0x00,0x00 || fail "the held key drove again in the other window"
  x keyup Up
}
moved_with_key_held "$picture_window" "$console_window"
moved_with_key_held "$console_window" "$picture_window"

# Ctrl+R for 4 s with Up held for a while: the pictures and the wheel commands.
x windowactivate --sync "$picture_window" key ctrl+r
sleep 1
x keydown Up; sleep 1; x keyup Up
sleep 2
x key ctrl+r
recording="$(compgen -G "$work/videos/trundel/trundel-*.mkv" | head -n 1)" || true
[ -n "$recording" ] || fail "Ctrl+R made no recording"
streams="$(ffprobe -v error -show_entries stream=codec_type,codec_name -of csv=p=0 "$recording")"
grep -q '^mjpeg,video$' <<< "$streams" || fail "no Motion JPEG track in the recording: $streams"
grep -q ',subtitle$' <<< "$streams" || fail "no text track in the recording: $streams"
pictures="$(ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$recording")"
# The simulator sends 25 a second; on a loaded machine it may send fewer, never more, so
# the recording holds a stream's worth of pictures and none twice.
seconds="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$recording")"
awk -v n="$pictures" -v s="$seconds" 'BEGIN { exit !(s >= 3.5 && n >= 25 && n <= 25 * s + 5) }' ||
  fail "about 4 s at 25 pictures a second gave $pictures pictures in ${seconds} s"
ffmpeg -v error -i "$recording" -map 0:s:0 -f srt - > "$work/commands.srt" || fail "the text track cannot be read"
grep -q '^7C 7C  60 60$' "$work/commands.srt" || fail "the text track lacks the held key's 7C 7C: $(sort -u "$work/commands.srt" | head)"
grep -q '^00 00  0 0$' "$work/commands.srt" || fail "the text track lacks the stops"
# Every message the recording holds reached the robot, in the same order, none missing.
python3 - "$work/commands.srt" "$csv" <<'PY' || fail "the text track does not match the robot's log"
import re, sys
track = [line.split()[:2] for line in open(sys.argv[1]) if re.match(r"^[0-9A-F]{2} [0-9A-F]{2}  \d+ \d+$", line)]
log = [[field[2:].upper() for field in line.split(",")[2:4]] for line in list(open(sys.argv[2]))[1:]]
found = any(log[i:i + len(track)] == track for i in range(len(log) - len(track) + 1))
sys.exit(0 if len(track) > 20 and found else 1)
PY
echo "x-server-pictures: recorded $pictures pictures and $(grep -c '  ' "$work/commands.srt") commands"

# Escape closes the console, and the picture window with it.
x windowactivate --sync "$console_window" key Escape
wait_until 10 console_gone || fail "the console did not close on Escape"
status=0
wait "$console_pid" || status=$?
[ "$status" -eq 0 ] || fail "the console ended with status $status"
no_window "$title" || fail "the picture window outlived the console"

# The next start opens it again, where it was.
start_console
wait_until 20 has_window "$title" || fail "the picture window did not open again at the start"
picture_window="$(window_named "$title")"
wait_until 5 sized_to 480x220 || fail "the picture window came back at $(size_of "$picture_window"), not 480x220"
# A signal closes the console as its close button does, and so the recording too.
x windowactivate --sync "$(window_named TRUNDEL_PPC_GUI)"
x mousemove --window "$(window_named TRUNDEL_PPC_GUI)" 121 236 click 1
sleep 1
x key ctrl+r
wait_until 5 bash -c "[ \$(compgen -G '$work/videos/trundel/trundel-*.mkv' | wc -l) -ge 2 ]" || fail "the second Ctrl+R made no recording"
sleep 1
kill -TERM "$console_pid"
wait_until 10 console_gone || fail "the console did not end on SIGTERM"
wait "$console_pid" || true
signalled="$(ls -t "$work"/videos/trundel/trundel-*.mkv | head -n 1)"
duration="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$signalled" || true)"
awk -v d="$duration" 'BEGIN { exit !(d > 0.5) }' || fail "the recording a signal ended lasts \"$duration\""
# Its index (the Cues element, 1C 53 BB 6B) is written only when the file is finished.
python3 -c 'import sys; sys.exit(0 if b"\x1c\x53\xbb\x6b" in open(sys.argv[1], "rb").read() else 1)' "$signalled" ||
  fail "the recording a signal ended was not finished"
echo "x-server-pictures: the picture window showed the whole picture, steered and kept it as expected"
