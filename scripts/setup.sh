#!/usr/bin/env bash
# Installs the Debian packages that are missing: `scripts/setup.sh build`
# those that building the programs and their Debian package need,
# `scripts/setup.sh web` those that building the page needs (emscripten, and
# npm for the zip library it carries), `scripts/setup.sh web-test` those and
# the browser its test drives, plain `scripts/setup.sh` all of these and
# what the tests, the benchmarks, the fuzz targets and the demo need too.
# Needs root or sudo only when something must be installed.
set -euo pipefail

build=(build-essential cmake pkg-config dpkg-dev libpng-dev libdeflate-dev libimagequant-dev libedit-dev
       libsdl2-dev gettext scdoc)
web=(emscripten)
# A Node.js from elsewhere may bring its own npm, which Debian's would replace.
command -v npm >/dev/null || web+=(npm)
web_test=("${web[@]}" chromium)
tests=(libgtest-dev libbenchmark-dev zlib1g-dev libx11-dev unifont xvfb xdotool man-db desktop-file-utils
       shared-mime-info imagemagick clang libclang-rt-dev xxd bubblewrap)
case "${1:-all}" in
build) packages=("${build[@]}") ;;
web) packages=("${web[@]}") ;;
web-test) packages=("${web_test[@]}") ;;
all) packages=("${build[@]}" "${web_test[@]}" "${tests[@]}") ;;
*)
    echo "usage: scripts/setup.sh [build|web|web-test|all]" >&2
    exit 2
    ;;
esac
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null; then
    as_root=(sudo)
else
    echo "setup: these Debian packages are missing and there is no sudo: ${missing[*]}" >&2
    exit 1
fi
echo "setup: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
