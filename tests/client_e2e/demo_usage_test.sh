#!/usr/bin/env bash
# The demo's wrong usages are named before anything is installed or built: each case runs
# scripts/demo.sh with stand-ins for the installer and the build tools first on PATH, which
# leave a mark when called.
set -uo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
stubs=$(mktemp -d)
trap 'rm -rf "$stubs"' EXIT
for tool in apt-get cmake ninja dpkg-query; do
    printf '#!/bin/sh\necho "%s" >>"%s/called"\nexit 1\n' "$tool" "$stubs" >"$stubs/$tool"
    chmod +x "$stubs/$tool"
done

failures=0
# case <expected status> <pattern the output must match> <arguments...>
check() {
    local expected=$1 pattern=$2 output status
    shift 2
    rm -f "$stubs/called"
    output=$(PATH="$stubs:$PATH" bash "$root/scripts/demo.sh" "$@" 2>&1)
    status=$?
    if ((status != expected)) || ! grep -qE -- "$pattern" <<<"$output" || [[ -e "$stubs/called" ]]; then
        echo "FAIL: demo.sh $*: status $status (want $expected), called: $(cat "$stubs/called" 2>/dev/null | tr '\n' ' ')"
        echo "$output" | head -n 5
        failures=$((failures + 1))
    else
        echo "ok: demo.sh $*"
    fi
}

check 0 '^usage: bash scripts/demo.sh' --help
check 0 '^usage: bash scripts/demo.sh' --offline -h
check 2 "unknown option '--frob'" --frob
check 2 "unknown option '-D'" -D
check 2 '--seconds needs a number of seconds from 1 to 600' --seconds
check 2 '--seconds needs a number of seconds from 1 to 600' --seconds ten
check 2 '--seconds needs a number of seconds from 1 to 600' --seconds 0
check 2 '--seconds needs a number of seconds from 1 to 600' --seconds 601
check 2 "unknown option 'extra'" --seconds 5 extra

((failures == 0))
