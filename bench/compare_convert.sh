#!/usr/bin/env bash
# Times zpx-convert against ImageMagick's convert on the same 640 x 400 BMP
# pictures, whole processes side by side, and prints the ratio.
# Usage: bench/compare_convert.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-20}
# Debian's ImageMagick itself, whatever else is first on the PATH.
peer=${ZPX_PEER_CONVERT:-/usr/bin/convert}
[ -x "$peer" ] || { echo "ImageMagick's convert is missing (apt-get install imagemagick)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Two pictures made by zpx itself on a machine of the script's own: flat
# shapes, and a screen of fine detail.
export ZPX_MACHINE="$work/machine" ZPX_MONITOR=off
printf 'GCLS\nBOXF 0 0 639 399 1\nCIRF 320 200 150 14\nBOXF 40 40 200 120 4\nSAVE %s\nQUIT\n' \
    "$work/FLAT.BMP" | "$build/zpx" >/dev/null
{
    echo GCLS
    for y in $(seq 0 8 399); do echo "LINE 0 $y 639 $((399 - y)) $((y % 15 + 1))"; done
    for x in $(seq 0 16 639); do echo "CIR $x 200 $((x % 190 + 5)) $((x % 13 + 2))"; done
    echo "SAVE $work/DETAIL.BMP"
    echo QUIT
} | "$build/zpx" >/dev/null

seconds() {
    local start end
    start=$(date +%s.%N)
    for _ in $(seq "$runs"); do "$@" >/dev/null 2>&1; done
    end=$(date +%s.%N)
    echo "$start $end $runs" | awk '{printf "%.6f", ($2 - $1) / $3}'
}

printf '%-12s %14s %14s %8s\n' picture zpx-convert convert ratio
for picture in FLAT DETAIL; do
    ours=$(seconds "$build/zpx-convert" -j 1 --overwrite -o "$work/$picture.zpx.png" "$work/$picture.BMP")
    theirs=$(seconds "$peer" "$work/$picture.BMP" "$work/$picture.im.png")
    awk -v p="$picture" -v a="$ours" -v b="$theirs" \
        'BEGIN { printf "%-12s %12.2f ms %12.2f ms %7.1fx\n", p, a * 1000, b * 1000, b / a }'
done
