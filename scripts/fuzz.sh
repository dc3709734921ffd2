#!/usr/bin/env bash
# The fuzz runs: builds the libFuzzer targets of fuzz/ with clang-14 in build-fuzz/,
# replays every seed and every kept failure, then fuzzes each target for a bounded time.
#   scripts/fuzz.sh [SECONDS] [TARGET...]   (60 seconds each, every target by default)
# A target is named by its folder under fuzz/corpus/ (registry_text, ...).
# The seeds in fuzz/corpus/ are never written: what the fuzzer finds goes to
# build-fuzz/corpus/TARGET. An input that fails is left in build-fuzz/artifacts/TARGET/;
# once the fault is mended, keep it in fuzz/regressions/TARGET/ so every run replays it.
# fuzz/TARGET.dict and fuzz/TARGET.options, when present, add a dictionary and flags.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

seconds="${1:-60}"
[ $# -gt 0 ] && shift
case "$seconds" in ''|*[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number" >&2; exit 2 ;; esac

setup_packages clang-14 libclang-rt-14-dev llvm-14
BUILD="${TRUNDEL_FUZZ_BUILD:-$TRUNDEL_ROOT/build-fuzz}"
cmake -S "$TRUNDEL_ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DTRUNDEL_TESTS=OFF -DTRUNDEL_FUZZ=ON \
  -DTRUNDEL_WERROR="${TRUNDEL_WERROR:-OFF}"
# Only the fuzz targets: the rest of the tree is not needed here.
cmake --build "$BUILD" --parallel "$(nproc)" --target fuzz_all

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer-14 || true)"

echo "== replaying the seeds and the kept failures"
ctest --test-dir "$BUILD/fuzz" --output-on-failure

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$TRUNDEL_ROOT"/fuzz/corpus/*/; do
    targets+=("$(basename "$dir")")
  done
fi

status=0
for target in "${targets[@]}"; do
  binary="$BUILD/fuzz/fuzz_$target"
  [ -x "$binary" ] || { echo "fuzz.sh: no fuzz target $target" >&2; status=1; continue; }
  corpus="$BUILD/corpus/$target"
  artifacts="$BUILD/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
           -artifact_prefix="$artifacts/")
  dict="$TRUNDEL_ROOT/fuzz/$target.dict"
  [ -f "$dict" ] && options+=(-dict="$dict")
  # Flags of the target's own, one a line (# starts a comment).
  if [ -f "$TRUNDEL_ROOT/fuzz/$target.options" ]; then
    while read -r flag; do
      [ -n "$flag" ] && options+=("$flag")
    done < <(sed 's/#.*//; s/[[:space:]]*$//' "$TRUNDEL_ROOT/fuzz/$target.options")
  fi
  echo "== fuzzing $target for $seconds s"
  # The first folder takes what the fuzzer finds; the seeds only feed it.
  if "$binary" "${options[@]}" "$corpus" "$TRUNDEL_ROOT/fuzz/corpus/$target" > "$BUILD/fuzz-$target.log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|new_units_added|peak_rss_mb)' "$BUILD/fuzz-$target.log" || true
  else
    tail -60 "$BUILD/fuzz-$target.log"
    echo "fuzz.sh: $target failed; the input is in $artifacts/ (full log: $BUILD/fuzz-$target.log)." >&2
    echo "fuzz.sh: mend the fault, then keep the input in fuzz/regressions/$target/." >&2
    status=1
  fi
done
exit $status
