#!/usr/bin/env bash
# Runs the demo script on a fresh machine of its own: it draws a picture,
# saves it as DEMO.MAG, clears the screen and loads the file back. Then the
# screen is written as a PNG. DEMO.MAG is left next to the PNG.
#
#   demo/run.sh [BUILD_DIR] [OUTPUT.png]     (defaults: build, demo.png)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath "${1:-$here/../build}")
png=$(realpath -m "${2:-demo.png}")
out_dir=$(dirname "$png")
mkdir -p "$out_dir"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZPX_MACHINE=$work/machine ZPX_MONITOR=off

# zpx takes an argument that begins with "/" for an option, so the script
# runs by a name relative to the directory it runs in. The console's input
# ends after the script, which turns the display off; then the saved picture
# is shown as a user would show it, and stays on the screen.
cp "$here/picture.txt" "$work/picture.txt"
(cd "$work" && "$build/zpx" picture.txt < /dev/null)
(cd "$work" && "$build/zpx" DEMO.MAG)
"$build/zpx-monitor" --png "$png"
cp "$work/DEMO.MAG" "$out_dir/DEMO.MAG"
echo "demo: the picture is in $png (and $out_dir/DEMO.MAG)"
