#!/usr/bin/env bash
# The installed SDK works on its own, moved away from where it was installed: with the source
# and build trees hidden (a private mount namespace lays empty folders over them), its tools
# compile and sign a client script and make a server's data directory from what the SDK holds,
# and a game built against it gets content from its server.
#
# usage: relocated_sdk_test.sh BUILD_DIR SOURCE_DIR LIBDIR WITH_SERVER [SANITIZERS]
set -euo pipefail

build=$1 source=$2 libdir=$3 with_server=$4
# A sanitized library needs its runtime in the program that loads it.
sanitize=()
[[ -n "${5:-}" ]] && sanitize=("-fsanitize=$5")
work=$(mktemp -d /tmp/corvane-relocated.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake --install "$build" --prefix "$work/installed" >/dev/null
mv "$work/installed" "$work/sdk"
sdk=$work/sdk
# Built before the trees are hidden: the compiler's own files are the system's, not ours.
mkdir -p "$work/game"
c++ -std=c++17 "${sanitize[@]}" "$sdk/share/corvane/sample/sample_game.cpp" $(PKG_CONFIG_LIBDIR="$sdk/$libdir/pkgconfig" \
    pkg-config --cflags --libs corvane) -pthread -Wl,-rpath,"$sdk/$libdir" -o "$work/game/sample-game"

# Runs in the namespace, with the trees hidden.
hidden() {
    set -euo pipefail
    cd "$work"
    [[ -z "$(ls -A "$source" 2>/dev/null)" && -z "$(ls -A "$build" 2>/dev/null)" ]] || { echo "the trees are not hidden"; exit 1; }
    printf 'local greeting = "relocated"\nfunction orv_start_session() return 0 end\n' >script.lua
    "$sdk/bin/corvane-pack" build script.lua script.sdb
    "$sdk/bin/corvane-pack" verify script.sdb
    "$sdk/bin/corvane-server" init data
    mkdir -p run/game run/Download
    cd run/game
    CORVANE_REGISTRY_PATH="$work/run/registry.db" \
        bash "$work/with_dev_server.sh" "$sdk/bin/corvane-server" "$work/data" "$work/server.log" -- \
        "$work/game/sample-game"
}
# The server script lives in the hidden source tree: a copy comes along.
cp "$with_server" "$work/with_dev_server.sh"
export -f hidden
export work sdk source build
unshare --mount --propagation private bash -c '
    mount -t tmpfs -o size=1m corvane-hidden "$source" &&
    { [[ "$build" == "$source"/* ]] || mount -t tmpfs -o size=1m corvane-hidden "$build"; } &&
    hidden' | tee "$work/output"
grep -q "game: 2 of 2 cells received content" "$work/output"
