#!/usr/bin/env bash
# Fails when a source includes a header of a folder above its own in the
# layer order, bottom-up:
#   host         Linux: its terminal, files, character sets, programs, PNG
#   machine      the PC-9801 and MS-DOS, modelled on the host (DOS files on
#                Linux files, the font through the character sets, the
#                monitor started as a program); the host knows no machine
#   console, display, palette (FADE's steps are the palette's), formats,
#   then the interpreter and the programs.
# Each layer is also a library of its own linked only to the layers below
# it, and CMakeLists.txt has the linker check that none calls above. fuzz/,
# tests/ and bench/ may include anything, and nothing of the product
# includes them.
set -euo pipefail
cd "$(dirname "$0")/.."

level() {
    case "$1" in
        host) echo 0 ;;
        machine) echo 1 ;;
        console) echo 2 ;;
        display) echo 3 ;;
        palette) echo 4 ;;
        formats) echo 5 ;;
        interpreter | monitor | convert) echo 6 ;;
        fuzz) echo 7 ;;
        tests | bench) echo 8 ;;
        *) echo "" ;;
    esac
}

status=0
for dir in host machine console display palette formats interpreter monitor convert; do
    own=$(level "$dir")
    for file in "$dir"/*.cpp "$dir"/*.h; do
        [ -e "$file" ] || continue
        while IFS=: read -r line text; do
            included=$(sed 's/.*"\(.*\)".*/\1/' <<<"$text")
            other=$(level "${included%%/*}")
            if [ -n "$other" ] && [ "$other" -gt "$own" ]; then
                echo "$file:$line: includes $included, a layer above $dir" >&2
                status=1
            fi
        done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
    done
done
exit $status
