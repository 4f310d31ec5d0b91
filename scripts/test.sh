#!/usr/bin/env bash
# Sets up, builds and runs every test: once in the normal build, once built
# with AddressSanitizer and UndefinedBehaviorSanitizer; and the page, built
# in WebAssembly and tested in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/check_layers.sh
scripts/build.sh build
(cd build && ctest --output-on-failure -j"$(nproc)")
scripts/test_web.sh build build-web
scripts/build.sh build-asan -DZPX_SANITIZE=ON -DZPX_BENCH=OFF
(cd build-asan && ctest --output-on-failure -j"$(nproc)")
