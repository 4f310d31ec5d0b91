#!/usr/bin/env bash
# Writes the catalog template of a text domain:
#   po/extract.sh zpx OUT.pot        zpx's messages, every text of SJIS("...")
#                                    and N_("...") (Japanese ids)
#   po/extract.sh zpx-tools OUT.pot  zpx-convert's, zpx-monitor's and the
#                                    picture library's, every text of
#                                    _("..."), N_("...") and
#                                    tool_format("...") (English ids)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
case "$1" in
    zpx) folders=(console display palette formats interpreter machine host) keywords=(-kSJIS -kN_) ;;
    zpx-tools) folders=(picture convert monitor) keywords=(-k_ -kN_ -ktool_format --flag=tool_format:1:c-format) ;;
    *) echo "usage: po/extract.sh zpx|zpx-tools OUT.pot" >&2; exit 2 ;;
esac
find "${folders[@]}" -name '*.cpp' -o -name '*.h' | LC_ALL=C sort |
    xgettext --from-code=UTF-8 --language=C++ -k "${keywords[@]}" --sort-output --package-name="$1" \
             --files-from=- -o "$2"
