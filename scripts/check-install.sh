#!/usr/bin/env bash
# Follows the README's install steps: builds the release and release-shared presets (gcc,
# warnings as errors) and installs both into one fresh prefix, in both orders. Each time the
# installed tool must run with a clean environment (no LD_LIBRARY_PATH) and decode the chat
# sample, the libraries must be Release builds, and a pkg-config program linked as the README
# says must run. CI runs it.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
log=$work/log
clean_env=(env -i PATH=/usr/bin:/bin)
fail() {
    echo "check-install: $*" >&2
    exit 1
}

for preset in release release-shared; do
    if ! { cmake --preset "$preset" -DMESK_WARNINGS_AS_ERRORS=ON -DCMAKE_C_COMPILER=gcc \
        -DCMAKE_CXX_COMPILER=g++ && cmake --build --preset "$preset"; } >"$log" 2>&1; then
        cat "$log"
        fail "building the $preset preset failed"
    fi
done

for order in "release release-shared" "release-shared release"; do
    prefix=$work/prefix
    rm -rf "$prefix"
    for preset in $order; do
        if ! cmake --install "build/$preset" --prefix "$prefix" >"$log" 2>&1; then
            cat "$log"
            fail "installing $preset failed"
        fi
    done
    echo "check-install: installed $order into a fresh prefix"

    "${clean_env[@]}" "$prefix/bin/mesk" --version | grep -qx "mesk [0-9.]*" ||
        fail "$order: the installed mesk --version fails"
    "${clean_env[@]}" "$prefix/bin/mesk" decode examples/chat.mesk >"$work/chat.txt" ||
        fail "$order: the installed mesk decode fails"
    cmp -s "$work/chat.txt" tools/tests/expected/chat.txt ||
        fail "$order: the installed mesk decodes the chat sample otherwise"

    for file in lib/libmesk.a lib/libmesk.so include/mesk.h include/mesk.hpp include/mesk/reader.hpp \
        lib/pkgconfig/mesk.pc \
        share/man/man1/mesk.1 share/bash-completion/completions/mesk share/doc/mesk/LICENSE \
        share/doc/mesk/protocol.md lib/cmake/mesk/mesk-static-targets-release.cmake \
        lib/cmake/mesk/mesk-shared-targets-release.cmake; do
        [ -e "$prefix/$file" ] || fail "$order: $file is not installed"
    done
    # Release builds carry no debug information.
    if readelf -S "$prefix/lib/libmesk.so" | grep -q '\.debug_info'; then
        fail "$order: the installed shared library is not a Release build"
    fi

    # A program linked through pkg-config with the README's runtime path runs as it is.
    pkg=(env PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config)
    # shellcheck disable=SC2046
    cc -std=c99 tests/consumer/main.c $("${pkg[@]}" --cflags --libs mesk) \
        -Wl,-rpath,"$("${pkg[@]}" --variable=libdir mesk)" -o "$work/consumer"
    "${clean_env[@]}" "$work/consumer" || fail "$order: the pkg-config consumer fails"
    echo "check-install: $order: mesk --version, mesk decode and a pkg-config program run"
done
