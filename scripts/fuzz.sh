#!/usr/bin/env bash
# Builds the libFuzzer targets in build/fuzz (clang, our libraries instrumented for coverage and
# under AddressSanitizer/UndefinedBehaviorSanitizer) and runs each for a bounded time, starting
# from its seeds in fuzz/corpus/<name>/. Any crash, leak, sanitizer report or broken invariant
# fails the run; the input that caused it is kept in build/fuzz/artifacts/. Each target's own
# output goes to build/fuzz/logs/<name>.log; only a failing target's tail is printed, so that a
# failure elsewhere in the test run stays in sight.
#
#   CORVANE_FUZZ_SECONDS  seconds per target (default 20)
#   CORVANE_FUZZ_TARGETS  names to run, separated by blanks (default: every target built)
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/no_arguments.sh"
no_arguments fuzz.sh "usage: bash scripts/fuzz.sh
Builds the fuzz targets in build/fuzz and runs each for a bounded time; a failing target's input
is kept in build/fuzz/artifacts/. It takes no arguments; the environment sets:
  CORVANE_FUZZ_SECONDS  seconds per target (a whole number; default 20)
  CORVANE_FUZZ_TARGETS  names to run, separated by blanks (default: every target built)" "$@"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir="$root/build/fuzz"
seconds="${CORVANE_FUZZ_SECONDS:-20}"
[[ "$seconds" =~ ^[0-9]+$ ]] || { echo "fuzz: CORVANE_FUZZ_SECONDS must be a whole number" >&2; exit 2; }

instrument="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all"
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVANE_BUILD_FUZZERS=ON -DCORVANE_BUILD_TESTS=OFF \
    "-DCMAKE_C_FLAGS=$instrument" "-DCMAKE_CXX_FLAGS=$instrument"
cmake --build "$dir" --target corvane_fuzzers -j "$(nproc)"

if [[ -n "${CORVANE_FUZZ_TARGETS:-}" ]]; then
    read -r -a names <<<"$CORVANE_FUZZ_TARGETS"
else
    names=()
    for program in "$dir"/fuzzers/*_fuzzer; do
        [[ -x "$program" ]] && names+=("$(basename "$program" _fuzzer)")
    done
fi
[[ ${#names[@]} -gt 0 ]] || { echo "fuzz: no fuzz targets were built" >&2; exit 1; }

mkdir -p "$dir/artifacts" "$dir/logs"
failed=()
findings=()
for name in "${names[@]}"; do
    program="$dir/fuzzers/${name}_fuzzer"
    [[ -x "$program" ]] || { echo "fuzz: no target named $name" >&2; failed+=("$name"); findings+=("$name: no such target"); continue; }
    # New inputs go to a working corpus in the build tree; the seeds in the repository stay as
    # they are.
    work="$dir/corpus/$name"
    mkdir -p "$work"
    seeds=()
    [[ -d "$root/fuzz/corpus/$name" ]] && seeds+=("$root/fuzz/corpus/$name")
    log="$dir/logs/$name.log"
    if "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$dir/artifacts/${name}-" "$work" "${seeds[@]}" >"$log" 2>&1; then
        echo "fuzz: $name clean for ${seconds} s ($(sed -n 's/^stat::number_of_executed_units: *//p' "$log") runs)"
    else
        echo "fuzz: $name FAILED; the end of $log:"
        tail -n 60 "$log"
        failed+=("$name")
        # The first line that names the finding, repeated at the very end where a cut log keeps it.
        findings+=("$name: $(grep -m 1 -E 'invariant failed|ERROR: |runtime error' "$log" || echo 'see its log')")
    fi
done

# The count line is what the test command adds to its totals.
echo "fuzz: $((${#names[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
if [[ ${#failed[@]} -gt 0 ]]; then
    printf 'fuzz: finding of %s\n' "${findings[@]}" >&2
    echo "fuzz: failed: ${failed[*]} (inputs in $dir/artifacts)" >&2
    exit 1
fi
