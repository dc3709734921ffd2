#!/usr/bin/env bash
# The test command: installs what is missing, builds with the tests, and runs CTest
# headless inside a private network namespace that has only loopback, so that no
# test can reach another machine. Extra arguments go to ctest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

setup_packages
BUILD="${TRUNDEL_BUILD:-$TRUNDEL_ROOT/build}"
setup_build "$BUILD" -DTRUNDEL_TESTS=ON

export QT_QPA_PLATFORM=offscreen
run_tests_isolated --test-dir "$BUILD" --output-on-failure --timeout 300 -j "$(nproc)" "$@"
