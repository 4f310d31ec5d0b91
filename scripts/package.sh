#!/usr/bin/env bash
# Builds the Debian package zpx_VERSION_ARCH.deb into BUILD_DIR/package/
# (default build-package), for installing under /usr: the programs alone,
# without the tests, the benchmarks or what they need.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
dir=${1:-build-package}
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DZPX_TESTS=OFF -DZPX_BENCH=OFF \
    >/dev/null
cmake --build "$dir" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$PWD/$dir"/package/zpx_*.deb
