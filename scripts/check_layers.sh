#!/usr/bin/env bash
# Fails when a source includes a header of a folder above its own in the
# layer order: host and machine, console, display and palette, formats, then the
# interpreter and the programs. fuzz/, tests/ and bench/ may include
# anything, and nothing of the product includes them.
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
