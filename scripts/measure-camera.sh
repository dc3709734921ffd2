#!/usr/bin/env bash
# The camera client's figures: CPU while its connection is refused, and CPU per frame
# and memory over 1,000 frames served on loopback as fast as it reads them, against a
# bare libjpeg decode of the same frames. Builds with the measurements in build-bench/
# and runs them inside a private network namespace that has only loopback, like the
# tests. Exits non-zero when a goal is missed.
#   scripts/measure-camera.sh [frames] [idle-seconds]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

frames="${1:-1000}"
seconds="${2:-5}"
setup_packages
BUILD="${TRUNDEL_BENCH_BUILD:-$TRUNDEL_ROOT/build-bench}"
setup_build "$BUILD" -DTRUNDEL_TESTS=ON -DTRUNDEL_BENCH=ON
measure="$BUILD/bench/camera/camera_measure"

status=0
run_isolated "$measure" idle "$seconds" || status=1
run_isolated "$measure" stream "$frames" 2>/dev/null || status=1
exit $status
