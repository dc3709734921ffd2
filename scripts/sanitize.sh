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

# Tests that run threads of their own.
THREADED_TESTS='CommandLink|CSocket|WindowSurface|CameraClient|CameraStream|Dialog\.|ConsoleLinks|EndToEnd'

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
  [ "$pass" = thread ] && filter=(-R "$THREADED_TESTS")
  TRUNDEL_BUILD="$dir" run_tests_isolated --test-dir "$dir" --output-on-failure --timeout 600 -j "$(nproc)" "${filter[@]}" || status=1
done
exit $status
