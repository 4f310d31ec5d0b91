#!/usr/bin/env bash
# Fails when a source includes a header of a folder above its own in the
# layer order: platform, console, display and palette, formats, the
# picture library (picture/ and its public headers, zpx/), then the
# interpreter and the programs. fuzz/, tests/ and bench/ may include
# anything, and nothing of the product includes them. The public headers
# include no header of the project but their own, and the examples only
# the public headers.
set -euo pipefail
cd "$(dirname "$0")/.."

level() {
    case "$1" in
        platform) echo 0 ;;
        console) echo 1 ;;
        display | palette) echo 2 ;;
        formats) echo 3 ;;
        picture | zpx) echo 4 ;;
        interpreter | monitor | convert) echo 5 ;;
        fuzz) echo 6 ;;
        tests | bench) echo 7 ;;
        *) echo "" ;;
    esac
}

status=0
for dir in platform console display palette formats picture interpreter monitor convert; do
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
exit $status
