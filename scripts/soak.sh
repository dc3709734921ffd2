#!/usr/bin/env bash
# The soak: long runs of the links over loopback that check memory, descriptors and
# threads stay flat (sampled from /proc/self at the start, middle and end of each run).
#   scripts/soak.sh [camera|robot]...   (default: both)
#   camera  10,000 frames through the camera client, its decoder and its display, over
#           10 Start/Stop cycles, from a local camera that sends each chunk as one receive
#   robot   1,000 Connect/Disconnect cycles of the robot link against a local peer
# TRUNDEL_SOAK_FRAMES and TRUNDEL_SOAK_CONNECTIONS change the camera run (10000, 10),
# TRUNDEL_SOAK_CYCLES and TRUNDEL_SOAK_LINKS the robot run's cycles (1000) and the
# drives that share them side by side (20); TRUNDEL_SOAK_RSS_KIB the memory tolerance
# from the first sample to the last (512 KiB). Builds in build/ (TRUNDEL_BUILD), as the
# test command does, and runs inside a private network namespace that has only loopback.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(camera robot)

setup_packages
BUILD="${TRUNDEL_BUILD:-$TRUNDEL_ROOT/build}"
setup_build "$BUILD" -DTRUNDEL_TESTS=ON
soak="$BUILD/tests/soak/trundel_soak"
export TRUNDEL_SOAK_RSS_KIB="${TRUNDEL_SOAK_RSS_KIB:-512}"

status=0
for run in "${runs[@]}"; do
  echo "== soak: $run"
  case "$run" in
    camera) run_isolated "$soak" camera "${TRUNDEL_SOAK_FRAMES:-10000}" "${TRUNDEL_SOAK_CONNECTIONS:-10}" || status=1 ;;
    robot) run_isolated "$soak" robot "${TRUNDEL_SOAK_CYCLES:-1000}" "${TRUNDEL_SOAK_LINKS:-20}" || status=1 ;;
    *) echo "soak.sh: no run named $run" >&2; status=1 ;;
  esac
done
exit $status
