#!/usr/bin/env bash
# Runs the demo game host against the development ad server of a build: the server gets a data
# directory seeded with the demo's contents and campaigns (kept from run to run, with the game's
# run folder beside it, so that the server knows the game's user), listens on a free loopback
# port, and is stopped again at the end unless --keep-server is given.
#
# usage: run_demo.sh BUILD_DIR [--work DIR] [--fresh] [--keep-server] [--offline] [--seconds S]
#   --work DIR  where the server's data, the game's run folder and the logs live
#               (default BUILD_DIR/demo/work); --fresh starts them anew.
set -euo pipefail

build=$(cd "${1:?usage: run_demo.sh BUILD_DIR [options]}" && pwd)
shift
work="$build/demo/work" fresh=0 keep=0 offline=0
demo_args=()
while (($#)); do
    case $1 in
        --work | --seconds)
            (($# >= 2)) || { echo "run_demo.sh: $1 needs a value" >&2; exit 2; }
            if [[ $1 == --work ]]; then work=$2; else demo_args+=(--seconds "$2"); fi
            shift ;;
        --fresh) fresh=1 ;;
        --keep-server) keep=1 ;;
        --offline) offline=1 ;;
        *) echo "run_demo.sh: unknown option '$1'" >&2; exit 2 ;;
    esac
    shift
done

server="$build/server/corvane-server"
demo=$(dirname "$(find "$build/wrapper" -maxdepth 1 -name 'libCorvaneWrapper.so' -print -quit)")/corvane-demo
seed="$build/demo/seed/catalog.json"
for file in "$server" "$demo" "$seed"; do
    [[ -e "$file" ]] || { echo "demo: the build has no $file" >&2; exit 1; }
done

((fresh)) && rm -rf "$work"
mkdir -p "$work"
data="$work/server-data" run="$work/run"
if [[ ! -d "$data" ]]; then
    # A new server knows no user: the game starts as a new installation too.
    rm -rf "$run"
    "$server" init "$data" >/dev/null
    "$server" apply "$data" "$seed" >/dev/null
    echo "demo: made the ad server's data in $data (seeded from $seed)"
fi

if ((offline)); then
    exec "$demo" --offline --run-folder "$run" "${demo_args[@]}"
fi

log="$work/server.log"
"$server" serve "$data" --listen 127.0.0.1:0 2>"$log" &
server_pid=$!
stop_server() { kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true; }
((keep)) || trap stop_server EXIT

port=""
for _ in $(seq 200); do
    port=$(sed -n 's|^corvane-server: serving .* on http://127\.0\.0\.1:\([0-9]*\)/.*|\1|p' "$log")
    [[ -n "$port" ]] && break
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
done
if [[ -z "$port" ]]; then
    echo "demo: the ad server did not start:" >&2
    cat "$log" >&2
    exit 1
fi
echo "demo: ad server (pid $server_pid) on http://127.0.0.1:$port/, status page http://127.0.0.1:$port/status"

status=0
"$demo" --server-port "$port" --run-folder "$run" "${demo_args[@]}" || status=$?
if ((keep)); then
    echo "demo: the ad server keeps running: status page http://127.0.0.1:$port/status (stop it with: kill $server_pid)"
else
    echo "demo: the ad server has stopped; --keep-server keeps it running to look at its status page"
fi
exit "$status"
