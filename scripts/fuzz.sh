#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) into
# build-fuzz/ and runs them, all at once, on the machine's cores.
#
#   scripts/fuzz.sh [all | TARGET...] [SECONDS]   run for SECONDS (default 60) each
#   scripts/fuzz.sh --list                        the targets
#   scripts/fuzz.sh --seeds                       writes fuzz/corpus/ anew
#
# Each target grows its corpus in build-fuzz/corpus/TARGET (kept from run to
# run, started from fuzz/corpus/TARGET and fuzz/regressions/TARGET). A
# finding is kept in build-fuzz/findings/TARGET/ and printed with its bytes
# in hex and the command that replays it; the status is then 1.
# ZPX_FUZZ_JOBS sets the number of processes (default: the cores).
set -euo pipefail
cd "$(dirname "$0")/.."

targets_of_source() {
    sed -n 's/^    {"\([a-z0-9]*\)", .*/\1/p' fuzz/targets/reader_targets.cpp
    for source in fuzz/targets/*_target.cpp; do
        basename "$source" _target.cpp
    done
}
mapfile -t known < <(targets_of_source)

case "${1:-}" in
--list)
    printf '%s\n' "${known[@]}"
    exit 0
    ;;
--seeds)
    scripts/setup.sh
    scripts/build.sh build >/dev/null
    rm -rf fuzz/corpus
    build/fuzz-seeds fuzz/corpus
    echo "fuzz/corpus/ written: $(find fuzz/corpus -type f | wc -l) files, $(du -sh fuzz/corpus | cut -f1)"
    exit 0
    ;;
esac

chosen=()
seconds=60
for argument in "$@"; do
    if [[ "$argument" =~ ^[0-9]+$ ]]; then
        seconds=$argument
    elif [ "$argument" = all ]; then
        chosen+=("${known[@]}")
    elif printf '%s\n' "${known[@]}" | grep -qx -- "$argument"; then
        chosen+=("$argument")
    else
        echo "fuzz: no target $argument (scripts/fuzz.sh --list names them)" >&2
        exit 2
    fi
done
[ ${#chosen[@]} -gt 0 ] || chosen=("${known[@]}")

scripts/setup.sh
out=$PWD/build-fuzz
CXX=clang++ cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZPX_FUZZ=ON -DZPX_BENCH=OFF >/dev/null
programs=()
for t in "${chosen[@]}"; do programs+=("fuzz-$t" "fuzz-$t-replay"); done
cmake --build "$out" -j"$(nproc)" --target "${programs[@]}" >/dev/null

cores=${ZPX_FUZZ_JOBS:-$(nproc)}
per_target=$((cores / ${#chosen[@]}))
[ "$per_target" -ge 1 ] || per_target=1

# Inputs are capped near the largest file a reader takes in: the whole-page
# formats read four planes of 32000 bytes.
max_len() {
    case "$1" in
    planes | frm | blk) echo 129000 ;;
    rgb | alg | pal) echo 1024 ;;
    commands) echo 4096 ;;
    *) echo 65536 ;;
    esac
}

# The dictionary option of a target, none for a target without one.
dictionary() {
    if [ "$1" = roundtrip ]; then
        cat fuzz/dict/{mag,maki,pi,bmp,zpf}.dict >"$out/roundtrip.dict"
        echo "-dict=$out/roundtrip.dict"
    elif [ -f "fuzz/dict/$1.dict" ]; then
        echo "-dict=$PWD/fuzz/dict/$1.dict"
    fi
}

mkdir -p "$out/logs"
pids=()
for t in "${chosen[@]}"; do
    # No more targets at once than there are cores: an input's time limit is
    # wall time, which a crowded machine would stretch past it.
    while [ "$(jobs -rp | wc -l)" -ge "$cores" ]; do wait -n || true; done
    corpus=$out/corpus/$t
    findings=$out/findings/$t
    mkdir -p "$corpus"
    rm -rf "$findings" && mkdir -p "$findings"
    for seeds in fuzz/corpus/$t fuzz/regressions/$t; do
        [ -d "$seeds" ] && find "$seeds" -type f ! -name '*.expected' -exec cp -n -t "$corpus" {} +
    done
    # With more than one process a target runs in -fork mode: child
    # processes that merge what they find into the corpus and go on after a
    # finding. One process fuzzes by itself and stops at its first finding.
    parallel=()
    [ "$per_target" -gt 1 ] && parallel=(-fork="$per_target" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
    mapfile -t dict < <(dictionary "$t")
    "$out/fuzz-$t" "${parallel[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len="$(max_len "$t")" "${dict[@]}" -artifact_prefix="$findings/" -print_final_stats=1 \
        "$corpus" >"$out/logs/$t.log" 2>&1 &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

status=0
for t in "${chosen[@]}"; do
    log=$out/logs/$t.log
    # A lone process ends with its statistics, -fork with its last status line.
    executions=$( (grep -o 'number_of_executed_units: *[0-9]*' "$log" || grep -o '^#[0-9]\+' "$log" || true) |
        tail -1 | tr -dc '0-9')
    mapfile -t found < <(find "$out/findings/$t" -type f | sort)
    for f in "${found[@]}"; do
        status=1
        echo "== finding of $t: $f"
        # What failed, as the replay program tells it (-fork keeps the
        # children's messages out of the log).
        "$out/fuzz-$t-replay" "$f" 2>&1 | grep -m2 'FINDING\|ERROR: \|runtime error' ||
            grep -m1 'FINDING\|ERROR: \|runtime error' "$log" || true
        echo "input ($(stat -c %s "$f") bytes, hex; xxd -r -p turns it back into the file):"
        xxd -p -c 32 "$f"
        echo "reproduce: build-fuzz/fuzz-$t FILE, or build-fuzz/fuzz-$t-replay FILE (here FILE is ${f#$PWD/})"
    done
    echo "$t: ${executions:-0} executions, ${#found[@]} findings"
    # A target that ran nothing checked nothing.
    if [ "${executions:-0}" -eq 0 ]; then
        status=1
        echo "== $t ran no input; its log ends:"
        tail -n 5 "$log"
    fi
done
exit $status
