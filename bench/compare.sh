#!/usr/bin/env bash
# Times the user's jobs as whole processes, each beside the one it is
# measured against, in several rounds, and prints each pair's ratio (the
# median of the rounds, with their lowest and highest) for CPU time (user +
# system) and wall time.
# Usage: bench/compare.sh [BUILD_DIR] [RUNS_A_ROUND] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-40}
rounds=${3:-5}
# Debian's ImageMagick itself, whatever else is first on the PATH.
peer=${ZPX_PEER_CONVERT:-/usr/bin/convert}
[ -x "$peer" ] || { echo "ImageMagick's convert is missing (apt-get install imagemagick)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ZPX_MACHINE="$work/machine" ZPX_MONITOR=off

# A screen of fine detail drawn by zpx on a machine of the script's own, as
# MAG and BMP; the machine keeps it for zpx-monitor.
{
    echo GCLS
    for y in $(seq 0 8 399); do echo "LINE 0 $y 639 $((399 - y)) $((y % 15 + 1))"; done
    for x in $(seq 0 16 639); do echo "CIR $x 200 $((x % 190 + 5)) $((x % 13 + 2))"; done
    echo "SAVE $work/DETAIL.MAG"
    echo "SAVE $work/DETAIL.BMP"
    echo QUIT
} | "$build/zpx" >/dev/null

# "CPU WALL" in milliseconds per run of the command, over $runs runs.
per_run() {
    local TIMEFORMAT='%R %U %S' times
    times=$({ time for ((i = 0; i < runs; ++i)); do "$@" </dev/null >/dev/null 2>&1; done; } 2>&1)
    awk -v n="$runs" -v t="$times" 'BEGIN { split(t, f, " "); printf "%.4f %.4f", (f[2] + f[3]) * 1000 / n, f[1] * 1000 / n }'
}

# The median and the range of the numbers on standard input.
summary() {
    sort -g | awk '{ v[NR] = $1 } END { printf "%6.2f (%.2f-%.2f)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

# compare LABEL -- JOB... -- REFERENCE...: the job's time over the reference's.
compare() {
    local label=$1 job=() ref=() r a b
    shift 2
    while [ "$1" != -- ]; do job+=("$1"); shift; done
    shift
    ref=("$@")
    : >"$work/cpu" && : >"$work/wall" && : >"$work/abs"
    for ((r = 0; r < rounds; ++r)); do
        a=$(per_run "${job[@]}")
        b=$(per_run "${ref[@]}")
        echo "$a $b" >>"$work/abs"
        awk -v a="$a" -v b="$b" 'BEGIN { split(a, x, " "); split(b, y, " "); print x[1] / y[1] }' >>"$work/cpu"
        awk -v a="$a" -v b="$b" 'BEGIN { split(a, x, " "); split(b, y, " "); print x[2] / y[2] }' >>"$work/wall"
    done
    printf '%-44s cpu %s  wall %s  %s\n' "$label" "$(summary <"$work/cpu")" "$(summary <"$work/wall")" \
        "$(sort -g "$work/abs" | awk '{ c[NR] = $1; w[NR] = $2; rc[NR] = $3; rw[NR] = $4 }
            END { m = int((NR + 1) / 2); printf "[%.2f/%.2f ms vs %.2f/%.2f ms]", c[m], w[m], rc[m], rw[m] }')"
}

echo "$(date -u +%Y-%m-%d), $(nproc) cores; $runs runs a round, $rounds rounds;" \
    "ratio: median (lowest-highest); [job's cpu/wall vs reference's]"
compare "empty zpx run / /bin/true" -- "$build/zpx" -- /bin/true
compare "zpx-monitor --png / empty zpx run" -- "$build/zpx-monitor" --png "$work/screen.png" -- "$build/zpx"
compare "zpx X.MAG / empty zpx run" -- "$build/zpx" "$work/DETAIL.MAG" -- "$build/zpx"
compare "MAG -> PNG: zpx-convert / ImageMagick BMP -> PNG" -- \
    "$build/zpx-convert" -j 1 --overwrite -o "$work/mag.png" "$work/DETAIL.MAG" -- \
    "$peer" "$work/DETAIL.BMP" "$work/im.png"
compare "BMP -> PNG: ImageMagick / zpx-convert" -- "$peer" "$work/DETAIL.BMP" "$work/im.png" -- \
    "$build/zpx-convert" -j 1 --overwrite -o "$work/bmp.png" "$work/DETAIL.BMP"
