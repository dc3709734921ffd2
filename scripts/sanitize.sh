#!/usr/bin/env bash
# The sanitizer passes: every test under AddressSanitizer + UndefinedBehaviorSanitizer,
# then the tests of the threaded parts (robot link, camera client, window surface)
# under ThreadSanitizer. Each builds in a folder of its own beside build/.
#   scripts/sanitize.sh [address|thread]...   (default: both)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
setup_packages

passes=("$@")
[ ${#passes[@]} -gt 0 ] || passes=(address thread)

# The suites of the threaded parts, as CTest names them ("Suite.Case", or
# "Rows/Suite.Case/Row" for a table): the robot link, the stream socket, the camera
# client (its receive thread against the tests' camera), the window surface and the
# dialogs that paint it from another thread, the console with both links running, the
# keys and the gamepad steering while the robot link sends, the status line, the
# simulator's servers, the camera's HTTP road against the tests' cameras and FFmpeg's
# (and VLC's and ustreamer's, and across a server that stops and comes back),
# the recorder's writer thread, and the picture window fed from the receive thread.
# Each must match a test, so that a renamed suite cannot drop out of the pass unseen.
# The window surface's outlet (SurfaceOutlet) hands its buffers between drawing threads
# and the window's. The X server's put itself (X11PicturePut) has its tests left out,
# since on X11 Qt's own D-Bus thread, which this pass cannot follow, seems to race at
# every start.
THREADED_SUITES=(CommandLink CommandLinkStall SocketTest SocketBound SurfacePresenter SurfaceOutlet
                 CameraClientTest CameraClientStatus CutTable PortTable CameraPictureTest
                 WindowSurface Dialog ConsoleLinks ConsoleExit ConsoleStatus ConsoleStop ConsolePenLost
                 ArrowKeys ConsoleInputs FocusLoss ConsoleGamepad
                 RobotServerTest CameraServerTest RequestForms RefusedRequests
                 SimHttpStream SimHttpAddresses SimHttpJunk SimHttpFfmpeg
                 HostLookup CameraClientLookup RobotServerPlaces
                 HttpRoad HttpRoadStreams HttpRoadAnswers FfmpegServer
                 HttpCameras SniffedStreams Streamers CameraGap
                 RecorderTest PictureWindowTest ConsolePictureWindow)
THREADED_TESTS="^([^/]*/)?($(IFS='|'; echo "${THREADED_SUITES[*]}"))\\."

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="suppressions=$TRUNDEL_ROOT/scripts/sanitizers/lsan.supp"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$TRUNDEL_ROOT/scripts/sanitizers/tsan.supp"

status=0
for pass in "${passes[@]}"; do
  dir="$TRUNDEL_ROOT/build-$pass"
  echo "== $pass sanitizer pass in $dir"
  setup_build "$dir" -DTRUNDEL_TESTS=ON -DTRUNDEL_SANITIZE="$pass" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  filter=()
  if [ "$pass" = thread ]; then
    filter=(-R "$THREADED_TESTS")
    names="$(ctest --test-dir "$dir" -N | sed -n 's/^ *Test *#[0-9]*: //p')"
    for suite in "${THREADED_SUITES[@]}"; do
      grep -Eq "^([^/]*/)?$suite\\." <<< "$names" || { echo "sanitize.sh: no test of suite $suite" >&2; status=1; }
    done
    echo "thread pass: $(grep -Ec "$THREADED_TESTS" <<< "$names") tests"
  fi
  TRUNDEL_BUILD="$dir" run_tests_isolated --test-dir "$dir" --output-on-failure --timeout 600 -j "$(nproc)" "${filter[@]}" || status=1
  # Short soaks of both links too: camera frames through the client, decoder and display
  # over a few Start/Stop cycles, and many robot links connecting and disconnecting side
  # by side, checked for leaks at exit (address) and for races (thread). The sanitizers'
  # own memory use grows as they work, so the soak's memory check is left out here.
  echo "== $pass pass: soak of the links"
  TRUNDEL_SOAK_RSS_KIB=1048576 run_isolated "$dir/tests/soak/trundel_soak" camera 600 3 || status=1
  TRUNDEL_SOAK_RSS_KIB=1048576 run_isolated "$dir/tests/soak/trundel_soak" robot 100 20 || status=1
done
exit $status
