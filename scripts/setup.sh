#!/usr/bin/env bash
# Installs, from Debian's packages only, everything that any build or test of the project needs.
# Run as root on Debian 12; when everything is already installed it returns at once.
set -euo pipefail

source "$(dirname "${BASH_SOURCE[0]}")/no_arguments.sh"
no_arguments setup.sh "usage: bash scripts/setup.sh
Installs with apt-get every Debian package that a build or test of the project needs (as root,
on Debian 12); returns at once when they are all installed. It takes no arguments." "$@"

packages=(
    # the native build
    build-essential cmake ninja-build pkg-config
    # tests, benchmarks, sanitizers and fuzzers
    googletest libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev llvm
    # the 32-bit Windows build and its test runs
    g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386
    # fetching and unpacking the source packages the library is built from
    dpkg-dev
    # the SQLite registry store
    libsqlite3-dev sqlite3
    # real peers and oracles of the tests
    nginx-light curl lua5.1 liblua5.1-0-dev lua-bitop libssl-dev zlib1g-dev
    # the XML parser that reads the demo's picture in its test
    libxml2-utils
    # a calendar clock that the deadline tests can step (preloaded into one test program)
    faketime
    # the development ad server: HTTP on Boost.Asio, its JSON view, its status page in a browser test
    libboost-dev nlohmann-json3-dev chromium
    # the shared store of several server processes, and the PostgreSQL its tests start
    libpq-dev postgresql
    # nginx balancing connections over several servers in a test
    libnginx-mod-stream
)

missing_packages() {
    local package status
    for package in "${packages[@]}"; do
        status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
        [[ "$status" == "install ok installed" ]] || echo "$package"
    done
}

mapfile -t missing < <(missing_packages)
if [[ ${#missing[@]} -eq 0 ]]; then
    exit 0
fi
echo "setup: installing ${missing[*]}"

as_root=()
if [[ $EUID -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "setup: run as root to install packages" >&2; exit 1; }
    as_root=(sudo)
fi

# wine32 is an i386 package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${as_root[@]}" dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"

mapfile -t missing < <(missing_packages)
if [[ ${#missing[@]} -ne 0 ]]; then
    echo "setup: still missing after the install: ${missing[*]}" >&2
    exit 1
fi
