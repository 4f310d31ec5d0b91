#!/usr/bin/env bash
# Makes the README's pictures from the built programs: the demo converted to
# PNG with zpx-convert (docs/screenshot-picture.png), the monitor's window
# showing it under an Xvfb of its own (docs/screenshot-window.png), and the
# page showing it in headless Chromium (docs/web-page.png, by the page's test).
#
#   scripts/screenshots.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
work=$(mktemp -d)
xvfb=
trap '[ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT

demo/run.sh "$build" "$work/demo.png" >/dev/null
"$build/zpx-convert" --aspect 4:3 -o docs/screenshot-picture.png "$work/DEMO.MAG"

# A display of its own, the demo's machine shown by the monitor's window.
export ZPX_MACHINE=$work/machine ZPX_MONITOR=off
(cd "$work" && "$build/zpx" DEMO.MAG >/dev/null)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
"$build/zpx-monitor" --scale 2 &
monitor=$!
window=
for _ in $(seq 100); do
    window=$(xdotool search --name 'zpx' 2>/dev/null | head -n 1) && [ -n "$window" ] && break
    sleep 0.1
done
[ -n "$window" ] || { echo "screenshots: no window appeared" >&2; exit 1; }
sleep 1  # the first frames drawn
import -window root -crop "$(xdotool getwindowgeometry --shell "$window" |
    awk -F= '/WIDTH/ { w = $2 } /HEIGHT/ { h = $2 } /^X/ { x = $2 } /^Y/ { y = $2 } END { printf "%dx%d+%d+%d", w, h, x, y }')" \
    docs/screenshot-window.png
kill "$monitor" 2>/dev/null || true
ZPX_WEB_SCREENSHOT=docs/web-page.png scripts/test_web.sh "$build" >/dev/null
echo "screenshots: docs/screenshot-picture.png docs/screenshot-window.png docs/web-page.png"
