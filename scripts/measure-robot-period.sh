#!/usr/bin/env bash
# Measures the robot link's period over loopback: builds the measuring tool and runs it.
# Prints the median period and its 99th-percentile deviation over at least 200 messages
# (about 25 s). Extra arguments go to the tool (the number of messages).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

setup_packages
BUILD="${TRUNDEL_BUILD:-$TRUNDEL_ROOT/build}"
cmake -S "$TRUNDEL_ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTRUNDEL_TESTS=ON
cmake --build "$BUILD" --parallel "$(nproc)" --target measure_robot_period
exec "$BUILD/tests/robot/measure_robot_period" "$@"
