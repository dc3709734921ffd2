#!/usr/bin/env bash
# The benchmarks: builds them in build-bench/ (Release, -DTRUNDEL_BENCH=ON), runs every
# one in a single run, and writes BENCHMARKS.md: each figure with the machine it ran
# on, and each goal met or what holds it back.
#   scripts/bench.sh [--quick] [--out FILE]
#   --quick     fewer repetitions and shorter runs (CI); the figures are rougher
#   --out FILE  write there instead of BENCHMARKS.md at the top of the repository
# Runs inside a private network namespace that has only loopback, as the tests do.
# Exit status: 0 when every goal is met, 1 when one is missed, 2 when a measurement
# could not be made.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"

quick=0
out="$TRUNDEL_ROOT/BENCHMARKS.md"
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --out) out="$2"; shift ;;
    -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) echo "bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

if [ $quick -eq 1 ]; then
  repetitions=3 min_time=0.05 robot_messages=200 soak_cycles=200
else
  repetitions=10 min_time=0.5 robot_messages=500 soak_cycles=1000
fi

setup_packages
BUILD="${TRUNDEL_BENCH_BUILD:-$TRUNDEL_ROOT/build-bench}"
setup_build "$BUILD" -DTRUNDEL_TESTS=ON -DTRUNDEL_BENCH=ON
raw="$BUILD/bench-results"
mkdir -p "$raw"

failed=0   # a measurement that could not be made
missed=0   # a goal not met
summary=() # rows of the summary table

# measure NAME COMMAND...: runs the command isolated, its output in $raw/NAME.txt.
measure() {
  local name="$1"; shift
  echo "== $name"
  if run_isolated "$@" > "$raw/$name.txt" 2> "$raw/$name.err"; then
    cat "$raw/$name.txt"
    return 0
  fi
  local status=$?
  cat "$raw/$name.txt" "$raw/$name.err"
  return $status
}

# goal TEXT FIGURE MET(1/0) [WHY]: a row of the summary.
goal() {
  local verdict="met"
  if [ "$3" != 1 ]; then
    verdict="**missed**${4:+: $4}"
    missed=1
  fi
  summary+=("| $1 | $2 | $verdict |")
}

# stat CSV NAME STATISTIC: the cpu_time of a Google Benchmark aggregate row.
stat() {
  awk -F, -v row="\"$2_$3\"" '$1 == row { print $4 }' "$1"
}

fmt() { awk -v x="$1" -v d="${2:-1}" 'BEGIN { printf "%.*f", d, x }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }' && echo 1 || echo 0; }

sections=()

# ---- Google Benchmark programs ----
bench_csv="$raw/trundel_bench.csv"
if measure trundel_bench "$BUILD/bench/trundel_bench" --benchmark_repetitions="$repetitions" \
     --benchmark_min_time="$min_time" --benchmark_report_aggregates_only=true --benchmark_format=csv; then
  cp "$raw/trundel_bench.txt" "$bench_csv"
else
  failed=1
  : > "$bench_csv"
fi

# ---- Steering update ----
if [ -n "$(stat "$bench_csv" SteeringUpdate median)" ]; then
  su_med="$(stat "$bench_csv" SteeringUpdate median)"
  su_min="$(stat "$bench_csv" SteeringUpdate min)"
  su_max="$(stat "$bench_csv" SteeringUpdate max)"
  ps_med="$(stat "$bench_csv" PenStroke median)"
  ps_min="$(stat "$bench_csv" PenStroke min)"
  ps_max="$(stat "$bench_csv" PenStroke max)"
  share="$(awk -v t="$ps_med" 'BEGIN { printf "%.1e", t / 10 / 120e6 }')"
  sections+=("## Steering update

One pen position to two speeds and two command bytes (\`RobotDrive::UpdateSteering\`,
positions every 7 pixels over the whole window), and a whole stroke as the console's
handlers make it (\`PenDown\`, 8 \`PenMove\`, \`PenUp\`). CPU time, $repetitions repetitions.

| benchmark | min | median | max |
| --- | --- | --- | --- |
| steering update | $(fmt "$su_min" 2) ns | $(fmt "$su_med" 2) ns | $(fmt "$su_max" 2) ns |
| pen stroke (10 events) | $(fmt "$ps_min") ns | $(fmt "$ps_med") ns | $(fmt "$ps_max") ns |

A pen event costs $share of one 120 ms period of the link.")
  summary+=("| steering update (no goal) | median $(fmt "$su_med" 2) ns, $share of a period | - |")
else
  failed=1
fi

# ---- Robot link period ----
if measure robot_period "$BUILD/tests/robot/measure_robot_period" "$robot_messages" || [ -s "$raw/robot_period.txt" ]; then
  period_txt="$raw/robot_period.txt"
  periods="$(sed -n 's/^periods: *\([0-9]*\).*/\1/p' "$period_txt")"
  median="$(sed -n 's/^median period: *\([0-9.]*\) ms.*/\1/p' "$period_txt")"
  p99="$(sed -n 's/^p99 deviation: *\([0-9.]*\) ms.*/\1/p' "$period_txt")"
  minmax="$(sed -n 's/^min \/ max: *\(.*\)$/\1/p' "$period_txt")"
  if [ -n "$median" ] && [ -n "$p99" ]; then
    off="$(awk -v m="$median" 'BEGIN { d = (m - 120) / 120 * 100; printf "%+.3f", d }')"
    median_ok="$(awk -v m="$median" 'BEGIN { print (m >= 118.8 && m <= 121.2) ? 1 : 0 }')"
    p99_ok="$(awk -v p="$p99" 'BEGIN { print (p < 5) ? 1 : 0 }')"
    sections+=("## Robot link period

A \`RobotDrive\` connected to a recording robot on 127.0.0.1 (\`measure_robot_period\`,
the tool of \`scripts/measure-robot-period.sh\`): the times between the arrivals of
$periods successive messages.

| median period | off 120 ms | p99 deviation from 120 ms | min / max period |
| --- | --- | --- | --- |
| $median ms | $off % | $p99 ms | $minmax |")
    goal "link period median within 1 % of 120 ms" "$median ms ($off %)" "$median_ok" "the sender's wake-ups are late on this machine"
    goal "link period p99 deviation < 5 ms" "$p99 ms" "$p99_ok" "the machine is too loaded for the sender thread's wake-ups"
  else
    failed=1
  fi
else
  failed=1
fi

# ---- Memory over many connections ----
if measure robot_soak "$BUILD/tests/soak/trundel_soak" robot "$soak_cycles" 20; then soak_ok=1; else soak_ok=0; fi
soak_line="$(sed -n 's/^robot: memory \(.*\): .*/\1/p' "$raw/robot_soak.txt")"
if [ -n "$soak_line" ]; then
  sections+=("## Memory of the robot link

\`trundel_soak robot $soak_cycles 20\` (the soak of \`scripts/soak.sh\`, shorter here):
Connect/Disconnect cycles against a draining peer on 127.0.0.1, resident memory,
descriptors and threads of the process from the first tenth of the run to its end.

\`\`\`
$(grep -E '^robot (start|middle|end):' "$raw/robot_soak.txt")
\`\`\`")
  goal "robot link memory and descriptors flat over $soak_cycles cycles" "$soak_line" "$soak_ok" "see the soak's output"
else
  failed=1
fi

# ---- The report ----
model="$(lscpu | sed -n 's/^Model name: *//p' | head -1)"
online="$(lscpu | sed -n 's/^CPU(s): *//p' | head -1)"
{
  echo "# Benchmarks"
  echo
  echo "Written by \`scripts/bench.sh$([ $quick -eq 1 ] && echo ' --quick')\` on $(date -u '+%Y-%m-%d %H:%M UTC'); every figure below comes"
  echo "from this one run. Run it again to measure your own machine (see the README's Benchmarks section)."
  echo
  echo "## Machine"
  echo
  echo "| | |"
  echo "| --- | --- |"
  echo "| CPU | ${model:-unknown} |"
  echo "| cores | $(nproc) used of ${online:-?} online |"
  echo "| kernel | $(uname -sr) |"
  echo "| compiler | $(c++ --version | head -1) |"
  echo "| build | Release (-O3), $(basename "$BUILD") |"
  echo
  echo "## Goals"
  echo
  echo "| goal | figure | verdict |"
  echo "| --- | --- | --- |"
  printf '%s\n' "${summary[@]}"
  for section in "${sections[@]}"; do
    echo
    echo "$section"
  done
} > "$out"
echo "bench.sh: wrote $out"

[ $failed -eq 0 ] || { echo "bench.sh: a measurement could not be made" >&2; exit 2; }
[ $missed -eq 0 ] || { echo "bench.sh: a goal was missed" >&2; exit 1; }
exit 0
