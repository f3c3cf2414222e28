#!/usr/bin/env bash
# Installs the Debian packages of the named groups that are missing (with sudo when not root):
#   tool    the compiler and build tools, CLI11 and nlohmann-json: the library and the mesk tool
#   tests   GoogleTest, clang with its sanitizer runtime, pkg-config, hiredis and redis-server
#           (the relay example and its cluster tests): `make test`
#   bench   Google Benchmark and the peer parsers: the benchmark build
#   plot    matplotlib, for the chart `make bench` draws
#   fuzz    clang with libFuzzer: `make fuzz`
#   abi     abigail-tools: `make abi-check`
#   python  Python's headers, venv, setuptools, wheel, pytest, pybind11 and mypy: `make
#           test-python`, `make test-wheel` and `make typecheck-python`
#   python-bench  the python group and httptools, the peer `make bench-python` measures against
#   dissector  Wireshark's development files, tshark (with text2pcap) and Python 3: the
#           Wireshark plugin in dissector/ and its capture tests
#   all     every group but plot, as CI asks (it builds the benchmarks without running them)
# Every group includes the build tools. Any other argument is taken as a package name.
# apt's output goes to a log that is shown only when it fails.
set -euo pipefail

build=(cmake ninja-build make g++ gcc binutils)
python=(python3-dev python3-venv python3-pip python3-setuptools python3-wheel python3-pytest
    pybind11-dev mypy)
packages=()
[ $# -gt 0 ] || set -- tool
for group in "$@"; do
    case "$group" in
    tool) packages+=("${build[@]}" libcli11-dev nlohmann-json3-dev) ;;
    tests) packages+=("${build[@]}" libgtest-dev libgmock-dev clang libclang-rt-14-dev
        pkg-config libhiredis-dev redis-server) ;;
    bench) packages+=("${build[@]}" libbenchmark-dev libhttp-parser-dev libhiredis-dev) ;;
    plot) packages+=(python3-matplotlib) ;;
    fuzz) packages+=("${build[@]}" clang libclang-rt-14-dev) ;;
    abi) packages+=("${build[@]}" abigail-tools) ;;
    python) packages+=("${build[@]}" "${python[@]}") ;;
    python-bench) packages+=("${build[@]}" "${python[@]}" python3-httptools) ;;
    dissector) packages+=("${build[@]}" wireshark-dev tshark python3) ;;
    all) exec "$0" tool tests bench fuzz abi python python-bench dissector ;;
    *) packages+=("$group") ;;
    esac
done

missing=()
for package in $(printf '%s\n' "${packages[@]}" | sort -u); do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! { "${sudo_cmd[@]}" apt-get update -q &&
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
        --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "install-deps: apt-get failed" >&2
    exit 1
fi
