#!/usr/bin/env bash
# Fails when a source includes a header of a folder above its own in the
# layer order, bottom-up:
#   host         Linux: its terminal, files, character sets, programs, PNG
#   machine      the PC-9801 and MS-DOS, modelled on the host (DOS files on
#                Linux files, the font through the character sets, the
#                monitor started as a program); the host knows no machine
#   console, display, palette (FADE's steps are the palette's), formats,
#   picture      the picture library: its sources and its public headers
#                (zpx/), which include no header of the project but their
#                own, as the examples include only them
#   then the interpreter and the programs.
# The thumbnailer, a program on the picture library, includes of the project
# nothing but its own headers and the library's public ones (<zpx/...>).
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
        picture | zpx) echo 6 ;;
        interpreter | monitor | convert | thumbnailer) echo 7 ;;
        fuzz) echo 8 ;;
        tests | bench) echo 9 ;;
        *) echo "" ;;
    esac
}

status=0
for dir in host machine console display palette formats picture interpreter monitor convert thumbnailer; do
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
for file in include/zpx/*.h examples/*.cpp; do
    [ -e "$file" ] || continue
    while IFS=: read -r line text; do
        echo "$file:$line: includes $(sed 's/.*\(["<].*[">]\).*/\1/' <<<"$text"), not a public header of the library" >&2
        status=1
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]' "$file" | grep -v '<zpx/[a-z_]*\.h>' |
             grep -v '<[a-z_]*>' || true)
done
for file in thumbnailer/*.cpp thumbnailer/*.h; do
    [ -e "$file" ] || continue
    while IFS=: read -r line text; do
        echo "$file:$line: includes $(sed 's/.*\(["<].*[">]\).*/\1/' <<<"$text"), neither its own header nor the library's" >&2
        status=1
    done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*("|<[a-z_]+/)' "$file" |
             grep -vE '"thumbnailer/[a-z_]*\.h"|<zpx/[a-z_]*\.h>|<sys/' || true)
done
exit $status
