#!/usr/bin/env bash
# Writes the benchmarks' page from what scripts/bench.sh measured, without measuring:
#   scripts/bench-page.sh FOLDER OUT
# FOLDER (build-bench/bench-results/page after a run) holds `machine` (name=value
# lines), `goals` (the goals table's rows) and `section-NN` (the sections, in order).
set -euo pipefail
page="${1:?usage: bench-page.sh FOLDER OUT}"
out="${2:?usage: bench-page.sh FOLDER OUT}"
fact() { sed -n "s/^$1=//p" "$page/machine"; }
quick=""
[ "$(fact quick)" = 1 ] && quick=" --quick"
{
  echo "# Benchmarks"
  echo
  echo "Written by \`scripts/bench.sh$quick\` on $(fact written); every figure below comes"
  echo "from this one run. Run it again to measure your own machine (see the README's"
  echo "Benchmarks section); figures from a machine with other work on it move from run to run."
  echo
  echo "## Machine"
  echo
  echo "| | |"
  echo "| --- | --- |"
  echo "| CPU | $(fact model | sed 's/^$/unknown/') |"
  echo "| cores | $(fact used) used of $(fact online | sed 's/^$/?/') online |"
  echo "| kernel | $(fact kernel) |"
  echo "| compiler | $(fact compiler) |"
  echo "| build | Release (-O3) |"
  echo "| load average at the start | $(fact load_start) |"
  echo "| load average at the end | $(fact load_end) |"
  echo
  echo "## Goals"
  echo
  echo "| goal | figure | verdict |"
  echo "| --- | --- | --- |"
  cat "$page/goals"
  for section in "$page"/section-*; do
    [ -f "$section" ] || continue
    echo
    cat "$section"
  done
} > "$out"
