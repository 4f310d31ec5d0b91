#!/usr/bin/env bash
# Sets up, builds and runs the demo on a machine of its own, then writes
# what the screen shows to demo.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
demo/run.sh build demo.png
