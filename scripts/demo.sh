#!/usr/bin/env bash
# The project's main job: builds the library, the reference client script, the development ad
# server and the demo game host natively, starts the server on a free loopback port with the
# demo's seeded data, and plays the demo against it (demo/run_demo.sh).
#
# usage: bash scripts/demo.sh [--keep-server] [--offline] [--seconds S] [--fresh]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir="$root/build/demo"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF
cmake --build "$dir" --target CorvaneWrapper corvane-demo corvane-server -j "$(nproc)"
exec bash "$root/demo/run_demo.sh" "$dir" "$@"
