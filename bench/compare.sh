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

# The CPU seconds (user + system) of the shell's ended children, from the
# output of `times` (which must run in the shell that started them).
children_cpu() {
    awk 'NR == 2 { for (i = 1; i <= 2; ++i) { split($i, t, /[ms]/); sum += t[1] * 60 + t[2] } print sum }' "$1"
}

# "CPU WALL" in milliseconds per run of the command, over $runs runs: the
# runs' own CPU time, without this shell's work of starting them.
per_run() {
    local start end
    times >"$work/times0"
    start=$(date +%s%N)
    for ((i = 0; i < runs; ++i)); do "$@" </dev/null >/dev/null 2>&1; done
    end=$(date +%s%N)
    times >"$work/times1"
    awk -v n="$runs" -v c0="$(children_cpu "$work/times0")" -v c1="$(children_cpu "$work/times1")" \
        -v s="$start" -v e="$end" 'BEGIN { printf "%.4f %.4f", (c1 - c0) * 1000 / n, (e - s) / 1e6 / n }'
}

# The median and the range of the numbers on standard input.
summary() {
    sort -g | awk '{ v[NR] = $1 } END { printf "%6.2f (%.2f-%.2f)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}

# The median of one column of the rounds' times.
column_median() {
    awk -v c="$1" '{ print $c }' "$work/abs" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] }'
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
    printf '%-48s cpu %s  wall %s  [%s / %s ms vs %s / %s ms]\n' "$label" \
        "$(summary <"$work/cpu")" "$(summary <"$work/wall")" \
        "$(column_median 1)" "$(column_median 2)" "$(column_median 3)" "$(column_median 4)"
}

echo "$(date -u +%Y-%m-%d), $(nproc --all) cores ($(nproc) to run on); $runs runs a round, $rounds rounds;" \
    "ratio: median (lowest-highest); [job's cpu / wall vs the reference's]"
compare "empty zpx run / /bin/true" -- "$build/zpx" -- /bin/true
compare "zpx-monitor --png / empty zpx run" -- "$build/zpx-monitor" --png "$work/screen.png" -- "$build/zpx"
compare "zpx-monitor --png / zpx-convert MAG -> PNG" -- "$build/zpx-monitor" --png "$work/screen.png" -- \
    "$build/zpx-convert" -j 1 --overwrite -o "$work/mag.png" "$work/DETAIL.MAG"
compare "zpx X.MAG / empty zpx run" -- "$build/zpx" "$work/DETAIL.MAG" -- "$build/zpx"
compare "MAG -> PNG: zpx-convert / ImageMagick BMP -> PNG" -- \
    "$build/zpx-convert" -j 1 --overwrite -o "$work/mag.png" "$work/DETAIL.MAG" -- \
    "$peer" "$work/DETAIL.BMP" "$work/im.png"
compare "BMP -> PNG: ImageMagick / zpx-convert" -- "$peer" "$work/DETAIL.BMP" "$work/im.png" -- \
    "$build/zpx-convert" -j 1 --overwrite -o "$work/bmp.png" "$work/DETAIL.BMP"

# Against Deark, a converter of many old formats, where it is found (the
# lead's checkout keeps one beside the tree; ZPX_PEER_DEARK names another).
deark=${ZPX_PEER_DEARK:-$(cd .. && pwd)/shared/oracles/bin/deark}
if [ -x "$deark" ]; then
    compare "MAG -> PNG: Deark / zpx-convert (times faster)" -- \
        "$deark" -m makichan -nodens -q -o "$work/dk" "$work/DETAIL.MAG" -- \
        "$build/zpx-convert" -j 1 --overwrite -o "$work/mag.png" "$work/DETAIL.MAG"
    # A batch of small pictures: the fixed cost a file. Deark takes one
    # process a file; zpx-convert the whole list.
    mkdir -p "$work/small" "$work/small_png" "$work/small_dk"
    printf 'GCLS\nBOX 0 0 7 7 5\nPSET 3 3 12\nTX 0\nTY 0\nBX 7\nBY 7\nSAVE %s\nQUIT\n' "$work/small/P0.MAG" |
        "$build/zpx" >/dev/null
    for ((i = 1; i < 2000; ++i)); do cp "$work/small/P0.MAG" "$work/small/P$i.MAG"; done
    batch_ms() { # the CPU and wall milliseconds a file of one run of the batch
        local start end
        times >"$work/times0"
        start=$(date +%s%N)
        "$@" >/dev/null 2>&1
        end=$(date +%s%N)
        times >"$work/times1"
        awk -v c0="$(children_cpu "$work/times0")" -v c1="$(children_cpu "$work/times1")" \
            -v s="$start" -v e="$end" 'BEGIN { printf "%.4f %.4f", (c1 - c0) * 1000 / 2000, (e - s) / 1e6 / 2000 }'
    }
    deark_batch() { for f in "$work"/small/*.MAG; do "$deark" -m makichan -nodens -q -o "$work/small_dk/x" "$f"; done; }
    : >"$work/batch"
    for ((r = 0; r < rounds; ++r)); do
        z=$(batch_ms "$build/zpx-convert" -j 1 --overwrite -o "$work/small_png/" "$work"/small/*.MAG)
        d=$(batch_ms deark_batch)
        echo "$z $d" >>"$work/batch"
    done
    awk '{ print $1 }' "$work/batch" | summary >"$work/zcpu"
    awk '{ print $3 / $1 }' "$work/batch" | summary >"$work/ratio"
    printf '%-48s %s ms cpu a file; Deark / zpx-convert %s\n' "2,000 pictures of 8 x 8, zpx-convert -j 1" \
        "$(cat "$work/zcpu")" "$(cat "$work/ratio")"
fi
