#!/usr/bin/env bash
# The project's main job: builds the library, the reference client script, the development ad
# server and the demo game host natively, starts the server on a free loopback port with the
# demo's seeded data, and plays the demo against it (demo/run_demo.sh).
set -euo pipefail

usage() {
    cat <<'TEXT'
usage: bash scripts/demo.sh [--keep-server] [--offline] [--seconds S] [--fresh] [-DNAME=VALUE ...]
Builds the library, the development ad server and the demo game host in build/demo, then plays
the demo against the server.
  --keep-server  leave the ad server running afterwards, to look at its status page
  --offline      play without the server: the cells get what the cache holds
  --seconds S    play S seconds of the camera path (1 to 600; default 10)
  --fresh        start the server's data and the game's run folder anew
  -DNAME=VALUE   a CMake setting for the build, e.g. -DCORVANE_SOURCE_DIR_LUA5_1=<dir>
  --help         this text
TEXT
}

seconds_in_range() {
    [[ "$1" =~ ^[0-9]+(\.[0-9]+)?$ ]] && awk -v s="$1" 'BEGIN { exit !(s >= 1 && s <= 600) }'
}

# Read before anything is installed or built, so that a wrong option costs nothing.
cmake_args=()
demo_args=()
while (($#)); do
    case $1 in
        --help | -h) usage; exit 0 ;;
        --keep-server | --offline | --fresh) demo_args+=("$1") ;;
        --seconds)
            if (($# < 2)) || ! seconds_in_range "$2"; then
                echo "demo.sh: --seconds needs a number of seconds from 1 to 600 (see bash scripts/demo.sh --help)" >&2
                exit 2
            fi
            demo_args+=("$1" "$2")
            shift ;;
        -D?*=*) cmake_args+=("$1") ;;
        -D*) echo "demo.sh: '$1': -D takes NAME=VALUE, as one word (see bash scripts/demo.sh --help)" >&2; exit 2 ;;
        *) echo "demo.sh: unknown option '$1' (see bash scripts/demo.sh --help)" >&2; exit 2 ;;
    esac
    shift
done

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir="$root/build/demo"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF \
    "${cmake_args[@]}"
cmake --build "$dir" --target CorvaneWrapper corvane-demo corvane-server -j "$(nproc)"
exec bash "$root/demo/run_demo.sh" "$dir" "${demo_args[@]}"
