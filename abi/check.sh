#!/usr/bin/env bash
# Compares the ABI of the shared library with the committed baseline abi/libmesk.abi.
#   abi/check.sh           builds the shared library (the `shared-debug` preset, library only),
#                          dumps its ABI and compares: fails on an incompatible change
#                          (anything removed or changed), reports additions without failing
#   abi/check.sh --update  writes the dump of the current build as the new baseline
# Only the public headers' types and the exported symbols count; source locations and build
# paths are left out of the dump, so it does not depend on where the tree was built.
set -euo pipefail
cd "$(dirname "$0")/.."

baseline=abi/libmesk.abi
log=$(mktemp)
current=$(mktemp)
trap 'rm -f "$log" "$current"' EXIT

# A Debug build, whose debug information describes the types (the ABI is the Release build's),
# in a tree of its own without tests or tool, so only the compiler and abigail-tools are needed.
build=build/abi
if ! { cmake --preset shared-debug -B "$build" -DMESK_BUILD_TESTS=OFF -DMESK_BUILD_EXAMPLES=OFF \
        -DMESK_BUILD_TOOLS=OFF && cmake --build "$build" --target mesk; } >"$log" 2>&1; then
    cat "$log"
    echo "abi: building the shared library failed" >&2
    exit 1
fi
library=$(readlink -f "$build/libmesk.so")

dump() {
    abidw --headers-dir include --no-corpus-path --no-comp-dir-path --no-show-locs \
        --drop-undefined-syms --type-id-style hash --out-file "$1" "$library"
    # Each translation unit is named by its source path: keep it relative to the tree.
    sed -i "s|path='$PWD/|path='|" "$1"
}

if [ "${1:-}" = "--update" ]; then
    dump "$baseline"
    echo "abi: baseline $baseline written from $library"
    exit 0
fi
if [ ! -f "$baseline" ]; then
    echo "abi: no baseline at $baseline (make abi-update writes one)" >&2
    exit 1
fi

dump "$current"
status=0
abidiff --no-show-locs "$baseline" "$current" >"$log" 2>&1 || status=$?
# abidiff's status is a bit set: 1 error, 2 usage error, 4 change, 8 incompatible change.
if (( status & 3 )); then
    cat "$log"
    echo "abi: abidiff failed (status $status)" >&2
    exit 1
fi
# abidiff sets the incompatible bit for removed symbols only. A changed type behind an exported
# function or variable (a record grown, a field moved) breaks callers too, since they allocate
# the records: only additions pass.
breaking=$(grep -E '(changes summary: [1-9][0-9]* Removed|[1-9][0-9]* Changed)|SONAME changed' "$log" || true)
if (( status & 8 )) || [ -n "$breaking" ]; then
    cat "$log"
    echo "abi: INCOMPATIBLE change against $baseline: callers built against it would break." >&2
    echo "abi: if this is deliberate, bump the SONAME (project major version) and run make abi-update." >&2
    exit 1
fi
if (( status & 4 )); then
    cat "$log"
    echo "abi: compatible changes against $baseline (run make abi-update to record them)"
else
    echo "abi: no change against $baseline"
fi
