#!/usr/bin/env bash
# Fails when a message of the sources has no translation in a catalog, or a
# catalog has a fault that msgfmt finds (formats that differ from the id's).
# zpx's catalogs are po/LANG.po; zpx-convert's and zpx-monitor's are
# po/zpx-tools/LANG.po.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
check() {  # DOMAIN CATALOG...
    local domain=$1 po
    shift
    "$here/extract.sh" "$domain" "$work/$domain.pot"
    for po in "$@"; do
        [ -e "$po" ] || continue
        msgfmt --check -o /dev/null "$po" || status=1
        # Untranslated and fuzzy entries count as missing.
        msgcmp "$po" "$work/$domain.pot" || status=1
    done
}
check zpx "$here"/*.po
check zpx-tools "$here"/zpx-tools/*.po
exit $status
