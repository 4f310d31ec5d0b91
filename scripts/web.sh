#!/usr/bin/env bash
# Builds the page into build-web/ (or the directory given): the picture
# library and the layers under it in WebAssembly by Debian's emscripten, the
# page's HTML, CSS and scripts, and the zip library it carries (from npm, at
# build time), all in BUILD_DIR/page. That folder is the whole page: open its
# index.html from the disk or serve it from any static web server. Installs
# emscripten (scripts/setup.sh web) when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh web
dir=${1:-build-web}
# emscripten's own tools load their modules (acorn) from Debian's folder,
# which a Node.js from elsewhere does not search.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
emcmake cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j"${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
echo "web: the page is in $dir/page"
