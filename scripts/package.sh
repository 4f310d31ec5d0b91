#!/usr/bin/env bash
# Builds the Debian packages zpx_VERSION_ARCH.deb and zpx-dev_VERSION_ARCH.deb
# into BUILD_DIR/package/ (default build-package), for installing under
# /usr, and prints their paths (the build's output goes to stderr): the programs alone, without the tests, the
# benchmarks or what they need, and the page under /usr/share/zpx/web when
# emscripten is installed, built into BUILD_DIR-web; the picture library to
# build on.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
dir=${1:-build-package}
page=()
if command -v emcc >/dev/null; then
    scripts/web.sh "$dir-web" >/dev/null
    page=(-DZPX_WEB_PAGE="$PWD/$dir-web/page")
else
    echo "package: emscripten is not installed, so the package is made without the page" >&2
    page=(-DZPX_WEB_PAGE=)
fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr -DZPX_TESTS=OFF -DZPX_BENCH=OFF \
    "${page[@]}" >/dev/null
cmake --build "$dir" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}" >&2
rm -rf "$dir/package"
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$PWD/$dir"/package/*.deb
