#!/usr/bin/env bash
# Writes the catalog template of zpx's messages: every text of SJIS("...")
# and N_("...") in the program's sources.
#   po/extract.sh OUT.pot
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
find console display palette formats interpreter platform -name '*.cpp' -o -name '*.h' | LC_ALL=C sort |
    xgettext --from-code=UTF-8 --language=C++ -k -kSJIS -kN_ --sort-output --package-name=zpx \
             --files-from=- -o "$1"
