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
ctest_args=(--test-dir "$BUILD" --output-on-failure --timeout 300 -j "$(nproc)" "$@")

in_private_net() {
  # Runs "$@" in a new network namespace with loopback up.
  local wrap=(unshare --net)
  [ "$(id -u)" -eq 0 ] || wrap=(unshare --net --map-root-user)
  "${wrap[@]}" true 2>/dev/null || return 99
  "${wrap[@]}" bash -c 'ip link set lo up && exec "$@"' inner "$@"
}

set +e
in_private_net ctest "${ctest_args[@]}"
status=$?
set -e
if [ $status -eq 99 ]; then
  echo "test.sh: no private network namespace allowed here; running the tests directly"
  ctest "${ctest_args[@]}"
  status=$?
fi
exit $status
