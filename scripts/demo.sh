#!/usr/bin/env bash
# Sets up, builds and runs the demo on a machine of its own, then writes
# what the screen shows to demo.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
export ZPX_MACHINE=$PWD/build/demo-machine ZPX_MONITOR=${ZPX_MONITOR:-off}
rm -f "$ZPX_MACHINE"
build/zpx || true
build/zpx-monitor --png demo.png
echo "demo: the screen is in demo.png"
