#!/usr/bin/env bash
# The project's main job: builds the library and the demo game host natively and runs the demo
# against the built library, as a game would load it. Arguments go on to the demo.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir="$root/build/demo"

bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF
cmake --build "$dir" --target CorvaneWrapper corvane-demo -j "$(nproc)"

# find_built <file name>: the one file of that name that the build produced.
find_built() {
    local found
    found=$(find "$dir" -type f -name "$1" -print -quit)
    [[ -n "$found" ]] || { echo "demo: the build produced no $1" >&2; exit 1; }
    echo "$found"
}

library=$(find_built libCorvaneWrapper.so)
demo=$(find_built corvane-demo)
echo "demo: running $demo with $library"
exec "$demo" "$library" "$@"
