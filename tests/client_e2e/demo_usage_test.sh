#!/usr/bin/env bash
# The wrong usages of the scripts are named on one line before anything is installed or built:
# each case runs the script with stand-ins for the installer and the build tools first on PATH,
# which leave a mark when called.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
for tool in apt-get cmake ninja dpkg-query; do
    printf '#!/bin/sh\necho "%s" >>"%s/called"\nexit 1\n' "$tool" "$stubs" >"$stubs/$tool"
    chmod +x "$stubs/$tool"
done

failures=0
# check <script> <expected status> <pattern the output must match> <arguments...>
check_script() {
    local script=$1 expected=$2 pattern=$3 output status
    shift 3
    rm -f "$stubs/called"
    output=$(PATH="$stubs:$PATH" bash "$root/scripts/$script" "$@" 2>&1)
    status=$?
    if ((status != expected)) || ! grep -qE -- "$pattern" <<<"$output" || [[ -e "$stubs/called" ]] ||
        { ((expected != 0)) && [[ $(wc -l <<<"$output") != 1 ]]; }; then
        echo "FAIL: $script $*: status $status (want $expected), called: $(cat "$stubs/called" 2>/dev/null | tr '\n' ' ')"
        echo "$output" | head -n 5
        failures=$((failures + 1))
    else
        echo "ok: $script $*"
    fi
}
check() { check_script demo.sh "$@"; }

check 0 '^usage: bash scripts/demo.sh' --help
check 0 '^usage: bash scripts/demo.sh' --offline -h
check 2 "unknown option '--frob'" --frob
check 2 "'-D': -D takes NAME=VALUE" -D
check 2 "'-DCMAKE_BUILD_TYPE': -D takes NAME=VALUE" -DCMAKE_BUILD_TYPE
check 2 "'-D=x': -D takes NAME=VALUE" -D=x
check 2 "unknown option '--seconds=5'" --seconds=5
check 2 '--seconds needs a number of seconds from 1 to 600' --seconds --offline
check 2 '--seconds needs a number of seconds from 1 to 600' --seconds
check 2 '--seconds needs a number of seconds from 1 to 600' --seconds ten
check 2 '--seconds needs a number of seconds from 1 to 600' --seconds 0
check 2 '--seconds needs a number of seconds from 1 to 600' --seconds 601
check 2 "unknown option 'extra'" --seconds 5 extra

for script in bench.sh test.sh fuzz.sh setup.sh; do
    check_script "$script" 0 "^usage: bash scripts/$script" --help
    check_script "$script" 2 "^$script: unknown argument '--frob' \(see bash scripts/$script --help\)" --frob
done
check_script bench.sh 2 "unknown argument '--repetitions'" --repetitions 3
check_script bench.sh 2 "unknown argument 'extra'" extra
CORVANE_BENCH_REPETITIONS=0 check_script bench.sh 2 "CORVANE_BENCH_REPETITIONS takes a whole number from 1, not '0'"

check_script fetch-sources.sh 0 '^usage: .*fetch-sources.sh \[--allow-orig-only\] CACHE_DIR PACKAGE' --help
check_script fetch-sources.sh 2 '^fetch-sources.sh: CACHE_DIR and PACKAGE are missing' --allow-orig-only
check_script fetch-sources.sh 2 '^fetch-sources.sh: PACKAGE is missing' "$stubs/cache"
check_script fetch-sources.sh 2 "^fetch-sources.sh: unexpected argument 'extra'" "$stubs/cache" lua5.1 extra

((failures == 0))
