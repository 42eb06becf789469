#!/usr/bin/env bash
# Runs a command while a development ad server serves a data directory on the library's default
# session server address, 127.0.0.1:4077, and stops the server again; exits with the command's
# status. The games under test cannot be told another address, so the port may be held by a
# server of someone else for a while: the server is started again until it gets the port.
#
# usage: with_dev_server.sh SERVER DATA_DIR LOG -- COMMAND...
set -euo pipefail

server=$1 data=$2 log=$3
shift 3
[[ ${1:-} == -- ]] && shift
(($#)) || { echo "usage: with_dev_server.sh SERVER DATA_DIR LOG -- COMMAND..." >&2; exit 2; }

readonly address=127.0.0.1:4077 cannot_listen=5 attempts=120
server_pid=""
stop_server() {
    [[ -n "$server_pid" ]] || return 0
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
}
trap stop_server EXIT

for ((attempt = 1; ; attempt++)); do
    "$server" serve "$data" --listen "$address" 2>"$log" &
    server_pid=$!
    while ! grep -q '^corvane-server: serving ' "$log"; do
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.05
    done
    grep -q '^corvane-server: serving ' "$log" && break
    status=0
    wait "$server_pid" || status=$?
    server_pid=""
    if ((status != cannot_listen || attempt == attempts)); then
        echo "with_dev_server: the ad server did not start on $address ($status):" >&2
        cat "$log" >&2
        exit 1
    fi
    sleep 1
done

"$@"
