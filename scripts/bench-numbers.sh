# The benchmarks' number helpers; sourced, never run: by scripts/bench.sh (which
# decides the goals with them) and scripts/bench-page.sh (which writes the figures with
# them), so that a figure is rounded and compared one way in both.
#   fmt X [DECIMALS]   X with DECIMALS places (default 1)
#   us X               X ns as "N.N µs"
#   ratio A B          A / B with three places
#   le A B             1 when A <= B, else 0
#   near VALUE LIMIT   1 when VALUE lies within 5 % of LIMIT, else 0
fmt() { awk -v x="$1" -v d="${2:-1}" 'BEGIN { printf "%.*f", d, x }'; }
us() { awk -v x="$1" 'BEGIN { printf "%.1f µs", x / 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b) ? 1 : 0 }'; }
near() { awk -v v="$1" -v l="$2" 'BEGIN { print (v > 0.95 * l && v < 1.05 * l) ? 1 : 0 }'; }
