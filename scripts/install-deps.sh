#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the tool and the benchmarks need, only
# those that are missing (with sudo when not root), and any further packages named as
# arguments. `make demo`, `make test`, `make bench` and CI call it.
set -euo pipefail

packages=(cmake ninja-build make g++ gcc clang libclang-rt-14-dev libgtest-dev libgmock-dev binutils
    pkg-config abigail-tools                 # the installed-package consumers and the ABI check
    libcli11-dev nlohmann-json3-dev          # the command-line tool
    libbenchmark-dev libhttp-parser-dev libhiredis-dev # the benchmarks and their peers
    python3-dev python3-venv python3-pip python3-setuptools python3-wheel python3-pytest
    pybind11-dev                             # the Python binding and its tests
    "$@")
missing=()
for package in "${packages[@]}"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
