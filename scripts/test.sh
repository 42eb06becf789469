#!/usr/bin/env bash
# The project's test command. Builds and runs every suite: the native build, the sanitizer build,
# the 32-bit Windows build under Wine and, where present, the fuzzers. Each suite runs even when
# an earlier one failed. The last line is "N passed, N failed" over all suites; the exit status is
# non-zero when anything failed.
set -uo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/no_arguments.sh"
no_arguments test.sh "usage: bash scripts/test.sh
Builds and runs every test suite, each in its own build directory under build/: native, asan,
tsan, windows (under Wine) and, where present, the fuzzers. The last line is \"N passed, N
failed\"; the exit status is non-zero when anything failed. It takes no arguments." "$@"

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_root="$root/build"
jobs=$(nproc)

total_passed=0
total_failed=0
total_skipped=0
suite_lines=()
failed_tests=()
retried_tests=()

# record <suite> <passed> <failed> <skipped> <seconds> [note]
record() {
    total_passed=$((total_passed + $2))
    total_failed=$((total_failed + $3))
    total_skipped=$((total_skipped + $4))
    suite_lines+=("$(printf '%-10s %4d passed, %d failed, %d skipped in %4d s%s' \
        "$1" "$2" "$3" "$4" "$5" "${6:+ ($6)}")")
}

# configure_and_build <dir> <cmake arguments...>: status 2 when configuring failed, 1 when a
# target failed to build. The build goes on past a broken target, so that every test that did
# build still runs and reports.
configure_and_build() {
    local dir=$1
    shift
    cmake -S "$root" -B "$dir" -G Ninja -DCORVANE_WERROR=ON "$@" || return 2
    cmake --build "$dir" -j "$jobs" -- -k 0 || return 1
}

# run_ctest <suite> <dir> <started-at> <status of configure_and_build>: runs the suite's tests
# and records ctest's own count, plus one failure for a broken build. A suite that ran no test
# at all has failed: it proves nothing.
run_ctest() {
    local suite=$1 dir=$2 started=$3 built=$4 log="$2/ctest.log" status summary total failed skipped
    local note=""
    if ((built == 2)); then
        record "$suite" 0 1 0 $((SECONDS - started)) "configure failed"
        return 1
    fi
    ctest --test-dir "$dir" --output-on-failure --timeout 600 -j "$jobs" "${ctest_args[@]}" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [[ ! "$summary" =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]] || ((BASH_REMATCH[2] == 0)); then
        record "$suite" 0 1 0 $((SECONDS - started)) "no test ran"
        return 1
    fi
    failed=${BASH_REMATCH[1]}
    total=${BASH_REMATCH[2]}
    # ctest's closing list of failures, named by suite so they can be found above.
    local -a still_failing=()
    while read -r line; do
        failed_tests+=("$suite: $line")
        still_failing+=("$line")
    done < <(sed -n '/^The following tests FAILED:/,/^Errors while running/{/^[[:space:]]*[0-9]\+ - /p}' "$log")
    # A test that failed a run and passed its retry is counted as passed but named, so that it
    # is looked into rather than forgotten.
    local name
    while read -r name; do
        if ! printf '%s\n' "${still_failing[@]}" | grep -qF -- " - $name ("; then
            retried_tests+=("$suite: $name")
        fi
    done < <(sed -nE 's/^.*Test +#[0-9]+: ([^ ]+) \.*\*\*\*(Failed|Timeout|Exception).*$/\1/p' "$log" | sort -u)
    skipped=$(grep -cE '^[[:space:]]+[0-9]+ - .* \((Skipped|Disabled)\)$' "$log")
    if ((status != 0 && failed == 0)); then
        failed=1
        total=$((total + 1))
        note="ctest failed"
    fi
    if ((built != 0)); then
        failed=$((failed + 1))
        total=$((total + 1))
        note="${note:+$note, }build failed"
    fi
    record "$suite" $((total - failed - skipped)) "$failed" "$skipped" $((SECONDS - started)) "$note"
    ((failed == 0))
}

suite_native() {
    local dir="$build_root/native" started=$SECONDS
    configure_and_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo
    run_ctest native "$dir" "$started" $?
}

# Extra ctest arguments of the suite being run.
ctest_args=()

# suite_sanitized <suite> <sanitizers> [ctest arguments...]: the whole build instrumented, e.g.
# "address,undefined".
suite_sanitized() {
    local suite=$1 dir="$build_root/$1" started=$SECONDS
    local -a ctest_args=("${@:3}")
    local -x ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1"
    local -x UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
    local -x TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
    configure_and_build "$dir" -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE="$2"
    run_ctest "$suite" "$dir" "$started" $?
}

wine_prefix=""

# The environment of the Windows build's emulator (cmake/toolchain-mingw-i686.cmake); the prefix
# made here also leaves the user's desktop menus alone.
wine_env() {
    env WINEPREFIX="$wine_prefix" WINEARCH=win32 WINEDEBUG=-all \
        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" "$@"
}

stop_wineserver() {
    if [[ -n "$wine_prefix" ]]; then
        wine_env wineserver -k 2>/dev/null
        wine_prefix=""
    fi
}
trap stop_wineserver EXIT

# One persistent wineserver for the whole suite: without it every test program start pays for
# starting Wine anew. Booting the prefix here starts Wine's own background processes; they keep
# the standard output they were born with, so it must not be a pipe that anyone waits on (ctest's
# test discovery would wait for it until its time-out). A Wine that cannot run 32-bit programs
# prints nothing and exits 0, so the echo must really come back.
start_wineserver() {
    wine_prefix=$1
    mkdir -p "$wine_prefix"
    wine_env wineserver -p || return 1
    if ! wine_env wine wineboot --init </dev/null >"$wine_prefix.boot.log" 2>&1; then
        cat "$wine_prefix.boot.log"
        return 1
    fi
    [[ "$(wine_env wine cmd /c echo wine-runs </dev/null | tr -d '\r')" == "wine-runs" ]]
}

suite_windows() {
    local dir="$build_root/windows" started=$SECONDS built emulated
    start_wineserver "$dir/wine-prefix" ||
        { record windows 0 1 0 $((SECONDS - started)) "Wine cannot run 32-bit programs"; return 1; }
    configure_and_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" \
        -DCORVANE_WINE_PREFIX="$wine_prefix" \
        -DCORVANE_HOST_SERVER="$build_root/native/server/corvane-server"
    built=$?
    if ((built != 2)); then
        # Tests labelled "host" inspect the build on Linux; the rest must run under Wine.
        emulated=$(ctest --test-dir "$dir" -N -LE host | sed -n 's/^Total Tests: //p')
        if ((${emulated:-0} == 0)); then
            record windows 0 1 0 $((SECONDS - started)) "no test runs under Wine"
            return 1
        fi
    fi
    # Wine is an emulator with timing of its own: a test that fails there runs once more, and the
    # summary names it either way.
    local -a ctest_args=(--repeat until-pass:2)
    run_ctest windows "$dir" "$started" "$built"
}

# The fuzzers count as the line "N passed, N failed" that they print, else as one test.
suite_fuzz() {
    local started=$SECONDS log="$build_root/fuzz.log" status passed=1 failed=0
    mkdir -p "$build_root"
    bash "$root/scripts/fuzz.sh" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    if [[ "$(grep -E '^([A-Za-z]+: )?[0-9]+ passed, [0-9]+ failed' "$log" | tail -n 1)" =~ \
          ([0-9]+)\ passed,\ ([0-9]+)\ failed ]]; then
        passed=${BASH_REMATCH[1]}
        failed=${BASH_REMATCH[2]}
    fi
    if ((status != 0 && failed == 0)); then
        passed=0
        failed=1
    fi
    record fuzz "$passed" "$failed" 0 $((SECONDS - started))
    ((status == 0))
}

started=$SECONDS
bash "$root/scripts/setup.sh" || { echo "setup failed"; echo "0 passed, 1 failed"; exit 1; }

suite_native
suite_sanitized asan address,undefined
# Refusing every allocation in turn is a single-threaded test that takes many minutes under the
# thread sanitizer's bookkeeping, and so does a game of 10,000 cells at 60 frames a second; the
# address sanitizer suite runs both.
suite_sanitized tsan thread -E '^AllocationFailure\.|^ViewTimingEndToEnd\.TenThousandCells'
suite_windows
stop_wineserver
if [[ -f "$root/scripts/fuzz.sh" ]]; then
    suite_fuzz
fi

echo
printf '%s\n' "${suite_lines[@]}"
echo "all suites in $((SECONDS - started)) s"
if ((${#failed_tests[@]} > 0)); then
    echo "failed tests:"
    printf '  %s\n' "${failed_tests[@]}"
fi
if ((${#retried_tests[@]} > 0)); then
    echo "passed only when run again:"
    printf '  %s\n' "${retried_tests[@]}"
fi
if ((total_skipped > 0)); then
    echo "$total_passed passed, $total_failed failed, $total_skipped skipped"
else
    echo "$total_passed passed, $total_failed failed"
fi
((total_failed == 0 && total_passed > 0))
