#!/usr/bin/env bash
# Fails when a message of the sources has no translation in a catalog, or a
# catalog has a fault that msgfmt finds (formats that differ from the id's).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/extract.sh" "$work/zpx.pot"
status=0
for po in "$here"/*.po; do
    msgfmt --check -o /dev/null "$po" || status=1
    # Untranslated and fuzzy entries count as missing.
    msgcmp "$po" "$work/zpx.pot" || status=1
done
exit $status
