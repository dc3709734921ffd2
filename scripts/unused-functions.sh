#!/usr/bin/env bash
# Lists the product's functions that neither program uses: every function defined in
# the product's libraries (built without tests, at -O0 so that nothing is inlined away)
# that is missing from both trundelgui and trundel-sim once the linker has dropped what
# nothing reaches. What it lists should be only the seams that say "For tests" (or name
# the bench or fuzz tool that calls them) and the functions the design names. Inline
# functions that nothing calls are never emitted, so they are not listed.
#   scripts/unused-functions.sh [BUILD-FOLDER]   (default build-unused/)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
BUILD="${1:-$TRUNDEL_ROOT/build-unused}"
cmake -S "$TRUNDEL_ROOT" -B "$BUILD" -G Ninja -DTRUNDEL_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="-O0 -ffunction-sections" -DCMAKE_EXE_LINKER_FLAGS="-Wl,--gc-sections" > /dev/null
cmake --build "$BUILD" --parallel "$(nproc)" > /dev/null
defined() { nm -C --defined-only "$@" 2> /dev/null | awk '$2 ~ /^[Tt]$/ { $1 = ""; $2 = ""; sub(/^  /, ""); print }'; }
used="$(mktemp)"
trap 'rm -f "$used"' EXIT
defined "$BUILD/app/trundelgui" "$BUILD/sim/trundel-sim" | sort -u > "$used"
mapfile -t libraries < <(find "$BUILD" -name 'libtrundel_*.a' -not -path '*/tests/*' -not -path '*/bench/*' | sort)
defined "${libraries[@]}" | grep -v -E '^(std::|__gnu_cxx::|Q[A-Z]|void std::|bool std::|.*\bstd::[a-z_]+<.*> std::)' \
  | grep -v '^_GLOBAL__' | sort -u | comm -23 - "$used"
