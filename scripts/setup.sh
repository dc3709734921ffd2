#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when missing,
# and configures and builds the project. Sourced by run.sh and test.sh.
#   setup_packages            install what is missing (apt-get, through sudo when not root)
#   setup_build DIR [ARGS..]  configure DIR (Release, Ninja) with ARGS and build it
set -euo pipefail

TRUNDEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

TRUNDEL_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-qpa-plugins libgl-dev libxkbcommon-dev
  libjpeg62-turbo-dev libcurl4-openssl-dev
  libavformat-dev libavcodec-dev libavutil-dev xdg-user-dirs
  libsdl2-dev
  libxcb-shm0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  iproute2 util-linux
  xvfb xdotool openbox x11-utils x11-apps
  imagemagick curl python3
  ffmpeg  # the camera tests' real MJPEG server, and ffprobe for the recordings
  libswscale-dev  # the RTSP road's conversion of decoded pictures into RGB
  gir1.2-gst-rtsp-server-1.0 python3-gi gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  gstreamer1.0-plugins-ugly gstreamer1.0-plugins-bad  # the RTSP tests' server: x264, x265, RTP payloaders
  vlc-bin vlc-plugin-base  # the RTSP tests' second server (UDP only), and VLC's mpjpeg output for the camera tests
  libsecret-1-dev  # camera passwords in the desktop's secret store
  gnome-keyring dbus-daemon  # the tests' own secret store on a private session bus
  libsecret-tools  # secret-tool, with which the tests read that store
  ustreamer  # a real MJPEG streamer with a password, for the camera tests
  # The latency bench, beside the RTSP tests' server: the viewers set beside the console
  # (ffplay is ffmpeg's; GStreamer's launcher, H.264 decoder and X output) and the
  # watcher's xcb.
  gstreamer1.0-tools gstreamer1.0-libav gstreamer1.0-x libxcb1-dev
)

setup_packages() {
  local missing=() pkg
  for pkg in "${TRUNDEL_PACKAGES[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# TRUNDEL_WERROR=ON (as .ci/run sets it) makes every warning of the project's own code an error.
setup_build() {
  local dir="$1"; shift
  cmake -S "$TRUNDEL_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRUNDEL_WERROR="${TRUNDEL_WERROR:-OFF}" "$@"
  cmake --build "$dir" --parallel "$(nproc)"
}

# Runs a command in a new network namespace that has only loopback up, as the tests
# run; runs it directly, with a line saying so, where no such namespace is allowed.
run_isolated() {
  local wrap=(unshare --net)
  [ "$(id -u)" -eq 0 ] || wrap=(unshare --net --map-root-user)
  if "${wrap[@]}" true 2>/dev/null; then
    "${wrap[@]}" bash -c 'ip link set lo up && exec "$@"' inner "$@"
  else
    echo "note: no private network namespace allowed here; running directly"
    "$@"
  fi
}

# ctest with the given arguments, isolated as above: no test can reach another machine.
run_tests_isolated() {
  run_isolated ctest "$@"
}
