#!/usr/bin/env bash
# Fetches and unpacks one Debian source package into a cache directory shared by every build
# directory, so that the native, sanitizer and Windows builds fetch it once.
#
#   fetch-sources.sh [--allow-orig-only] CACHE_DIR PACKAGE
#
# On success the last line printed is the absolute path of the unpacked source tree, and
# CACHE_DIR/PACKAGE/ready names that tree. --allow-orig-only accepts the upstream tarball alone
# when the Debian part cannot be had or unpacked (some packages are published incomplete).
#
# The apt configuration used is private to the cache: its source entries are the machine's own
# apt sources turned into deb-src entries, its index lists and downloads live under the cache,
# and the system's apt state is never written, so no root rights are needed where the archive
# can be reached.
set -euo pipefail

usage_line="usage: $0 [--allow-orig-only] CACHE_DIR PACKAGE"
[[ "${1:-}" == --help || "${1:-}" == -h ]] && { echo "$usage_line"; exit 0; }

allow_orig_only=0
if [[ "${1:-}" == "--allow-orig-only" ]]; then
    allow_orig_only=1
    shift
fi
case $# in
    0) wrong="CACHE_DIR and PACKAGE are missing" ;;
    1) wrong="PACKAGE is missing" ;;
    2) wrong="" ;;
    *) wrong="unexpected argument '$3'" ;;
esac
[[ -z "$wrong" ]] || { echo "fetch-sources.sh: $wrong ($usage_line)" >&2; exit 2; }
[[ "$2" =~ ^[a-z0-9][a-z0-9.+-]+$ ]] || { echo "not a Debian source package name: $2" >&2; exit 2; }

mkdir -p "$1"
cache_dir="$(cd "$1" && pwd)"
package="$2"
apt_dir="$cache_dir/apt"
work_dir="$cache_dir/$package"
download_dir="$work_dir/download"
stamp="$work_dir/ready"

say() { echo "fetch-sources: $*" >&2; }
fail() { say "$*"; exit 1; }

print_ready_tree() {
    local tree
    tree="$work_dir/$(cat "$stamp")"
    [[ -d "$tree" ]] || return 1
    echo "$tree"
}

# Every configure of every build directory may arrive here at once: one fetch at a time, and
# whoever waited finds the finished tree.
mkdir -p "$work_dir"
exec 9>"$cache_dir/.lock"
flock 9
if [[ -f "$stamp" ]] && print_ready_tree; then
    exit 0
fi

for tool in apt-get dpkg-source tar sha256sum; do
    command -v "$tool" >/dev/null || fail "$tool is missing (apt-get and dpkg-source come with apt and dpkg-dev)"
done

write_private_sources() {
    mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
    rm -f "$apt_dir/sources.list.d/"*
    local list_files=() file
    [[ -f /etc/apt/sources.list ]] && list_files+=(/etc/apt/sources.list)
    for file in /etc/apt/sources.list.d/*.list; do
        [[ -f "$file" ]] && list_files+=("$file")
    done
    : >"$apt_dir/sources.list"
    for file in "${list_files[@]}"; do
        sed -n 's/^[[:space:]]*deb[[:space:]]\{1,\}/deb-src /p' "$file" >>"$apt_dir/sources.list"
    done
    for file in /etc/apt/sources.list.d/*.sources; do
        [[ -f "$file" ]] || continue
        sed 's/^Types:.*$/Types: deb-src/' "$file" >"$apt_dir/sources.list.d/$(basename "$file")"
    done
    if [[ ! -s "$apt_dir/sources.list" ]] && [[ -z "$(ls -A "$apt_dir/sources.list.d")" ]]; then
        fail "this machine has no apt sources to derive deb-src entries from"
    fi
}

apt_options=(
    -o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
    -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache"
    -o "APT::Sandbox::User=$(id -un)"
    -o "Acquire::Languages=none"
    -q
)

update_lists() {
    say "updating the private source index"
    write_private_sources
    # A failing mirror among several is reported by apt but need not be fatal: whether the
    # package can be had is decided by the download that follows.
    apt-get "${apt_options[@]}" update >&2 || say "apt-get update reported errors"
    touch "$apt_dir/updated"
}

download() {
    mkdir -p "$download_dir"
    (cd "$download_dir" && apt-get "${apt_options[@]}" --only-source --download-only source "$package" >&2)
}

# A dsc's upstream tarball; debian.tar/diff files are never matched.
orig_tarball() {
    find "$download_dir" -maxdepth 1 -type f -name "*.orig.tar.*" ! -name "*.asc" | sort | head -n 1
}

# The SHA-256 that a dsc records for a file, so that a tarball unpacked without dpkg-source is
# still checked.
dsc_sha256() {
    local dsc="$1" name="$2"
    awk -v name="$name" '
        /^Checksums-Sha256:/ { in_section = 1; next }
        /^[^ ]/ { in_section = 0 }
        in_section && $3 == name { print $1 }' "$dsc"
}

unpack_with_dpkg_source() {
    local dsc="$1" target="$2"
    (cd "$download_dir" && dpkg-source --no-copy -x "$(basename "$dsc")" "$target" >&2)
}

unpack_orig_only() {
    local tarball="$1" target="$2" dsc expected scratch top
    dsc="$(find "$download_dir" -maxdepth 1 -name "*.dsc" | head -n 1)"
    if [[ -n "$dsc" ]]; then
        expected="$(dsc_sha256 "$dsc" "$(basename "$tarball")")"
        [[ -n "$expected" ]] || fail "$(basename "$dsc") lists no checksum for $(basename "$tarball")"
        echo "$expected  $tarball" | sha256sum --check --quiet - >&2 ||
            fail "$(basename "$tarball") does not match its checksum"
    fi
    scratch="$work_dir/orig.tmp"
    rm -rf "$scratch"
    mkdir -p "$scratch"
    tar -xf "$tarball" -C "$scratch"
    top="$(find "$scratch" -mindepth 1 -maxdepth 1)"
    [[ "$(echo "$top" | wc -l)" -eq 1 && -d "$top" ]] || fail "$(basename "$tarball") has no single top directory"
    mv "$top" "$target"
    rm -rf "$scratch"
}

# The tree's name: the upstream part of the version, as dpkg-source names it.
tree_name() {
    local base
    base="$(basename "$1")"
    base="${base%.orig.tar.*}"
    echo "${base/_/-}"
}

downloaded=0
[[ -f "$apt_dir/updated" ]] || update_lists
if download; then
    downloaded=1
else
    # The index may be older than the archive (an update replaced a file): refresh it once.
    update_lists
    download && downloaded=1
fi

tarball="$(orig_tarball)"
if [[ $downloaded -eq 0 && ( $allow_orig_only -eq 0 || -z "$tarball" ) ]]; then
    fail "apt-get source $package failed"
fi
[[ -n "$tarball" ]] || fail "no upstream tarball of $package arrived"

name="$(tree_name "$tarball")"
target="$work_dir/$name"
rm -rf "$target"
dsc="$(find "$download_dir" -maxdepth 1 -name "*.dsc" | head -n 1)"
if [[ $downloaded -eq 1 && -n "$dsc" ]] && unpack_with_dpkg_source "$dsc" "$target"; then
    :
elif [[ $allow_orig_only -eq 1 ]]; then
    say "using the upstream tarball of $package alone"
    rm -rf "$target"
    unpack_orig_only "$tarball" "$target"
else
    fail "unpacking $package failed"
fi

# The stamp is written last and atomically: a tree it names is complete.
echo "$name" >"$stamp.tmp"
mv "$stamp.tmp" "$stamp"
print_ready_tree
