#!/usr/bin/env bash
# Builds the benchmarks in build/bench (Release) and runs every benchmark program with
# repetitions, their order interleaved at random so that drift of the machine hits ours and the
# anchor alike. Each program ends with lines "ratio <ours>/<anchor>: x.xx (higher is better)";
# they are repeated together at the end.
#
#   CORVANE_BENCH_REPETITIONS  repetitions of each benchmark (default 9)
#   CORVANE_BENCH_FILTER       a benchmark name filter (regular expression, default all)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/no_arguments.sh"
no_arguments bench.sh "usage: bash scripts/bench.sh
Builds the benchmarks in build/bench (Release) and runs each with repetitions, interleaved at
random; each prints \"ratio <ours>/<anchor>: x.xx (higher is better)\", and the ratios are
repeated together at the end. It takes no arguments; the environment sets:
  CORVANE_BENCH_REPETITIONS  repetitions of each benchmark (a whole number from 1; default 9)
  CORVANE_BENCH_FILTER       a benchmark name filter (regular expression, default all)" "$@"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir="$root/build/bench"
repetitions="${CORVANE_BENCH_REPETITIONS:-9}"
filter="${CORVANE_BENCH_FILTER:-.}"
[[ "$repetitions" =~ ^[1-9][0-9]*$ ]] || {
    echo "bench.sh: CORVANE_BENCH_REPETITIONS takes a whole number from 1, not '$repetitions'" >&2
    exit 2
}

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCORVANE_BUILD_BENCHMARKS=ON -DCORVANE_BUILD_TESTS=ON
cmake --build "$dir" --target corvane_benchmarks -j "$(nproc)"

programs=("$dir"/benchmarks/*_bench)
[[ -x "${programs[0]}" ]] || { echo "bench: no benchmark programs were built" >&2; exit 1; }

ratios=()
for program in "${programs[@]}"; do
    echo "bench: $(basename "$program")"
    output=$("$program" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
        --benchmark_enable_random_interleaving=true --benchmark_color=false --benchmark_filter="$filter")
    echo "$output"
    while IFS= read -r line; do
        ratios+=("$line")
    done < <(grep '^ratio ' <<<"$output" || true)
done

echo
echo "bench: ratios against the anchors (median times, $repetitions repetitions)"
printf '%s\n' "${ratios[@]}"
