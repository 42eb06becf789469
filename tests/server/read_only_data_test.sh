#!/usr/bin/env bash
# A data directory on read-only media: report reads it (as text and as JSON), and every command
# that would change it says that it is read-only, on one line, without touching it. The media are
# a read-only bind mount in a mount namespace of the test's own (it needs root; skipped otherwise).
#
#   read_only_data_test.sh <corvane-server>
set -uo pipefail

server=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data="$work/data"
"$server" init "$data" >/dev/null || exit 1
if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "skipped: no mount namespace (needs root)"
    exit 77
fi

export server data
unshare --mount --propagation private bash -c '
    mount --bind "$data" "$data" && mount -o remount,bind,ro "$data" || exit 77
    failures=0
    # check <expected status> <pattern of the one line> <arguments...>
    check() {
        local expected=$1 pattern=$2 output status
        shift 2
        output=$("$server" "$@" 2>&1 >/dev/null)
        status=$?
        if ((status != expected)) || ! grep -qE -- "$pattern" <<<"$output" ||
            { ((expected != 0)) && [[ $(wc -l <<<"$output") != 1 ]]; }; then
            echo "FAIL: corvane-server $*: status $status (want $expected): $output"
            failures=$((failures + 1))
        else
            echo "ok: corvane-server $*"
        fi
    }
    "$server" report "$data" | grep -q "^campaign 1 \"Example\"" || { echo "FAIL: report prints no campaign"; failures=1; }
    "$server" report "$data" --json | grep -q "\"sessions\": 0" || { echo "FAIL: report --json"; failures=1; }
    check 4 "app: .* is read-only \(.*server.db cannot be written\); only report works on it" app "$data" 9
    check 4 "campaign: .* is read-only" campaign "$data" --app 317 --content example.bik
    check 4 "serve: .* is read-only" serve "$data" --listen 127.0.0.1:0
    check 4 "init: .* already holds a server" init "$data"
    check 4 "init: cannot make $data/more: Read-only file system" init "$data/more"
    ((failures == 0))
'
