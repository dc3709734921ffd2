#!/usr/bin/env bash
# The run command: installs what is missing, builds in build/ (Release) and starts
# the console. Extra arguments go to trundelgui.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

setup_packages
BUILD="${TRUNDEL_BUILD:-$TRUNDEL_ROOT/build}"
setup_build "$BUILD" -DTRUNDEL_TESTS=OFF
exec "$BUILD/app/trundelgui" "$@"
