#!/usr/bin/env bash
# Builds zpx, zpx-monitor, the tests and the benchmarks into build/ (or the
# directory given), with the CMake options that follow it.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)"
