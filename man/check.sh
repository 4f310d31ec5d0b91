#!/usr/bin/env bash
# Fails when a built manual page renders with a warning of man or groff, or
# when zpx(1) leaves out a command of the command table.
#   man/check.sh BUILD_MAN_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
pages=${1:?usage: man/check.sh BUILD_MAN_DIR}
status=0
for page in "$pages"/*.1; do
    # In a UTF-8 locale and in the plain C locale (an ASCII terminal).
    warnings=$( { LC_ALL=C.UTF-8 man --warnings -l "$page" >/dev/null
                  LC_ALL=C man --warnings -l "$page" >/dev/null
                  groff -ww -k -man -Tutf8 -z "$page"; } 2>&1)
    if [ -n "$warnings" ]; then
        echo "$page:"$'\n'"$warnings" >&2
        status=1
    fi
done
# Each command word of the table is a term of the page: *NAME*.
for name in $(sed -n 's/^    {"\([^"]\+\)", .*C::.*/\1/p' "$here/../interpreter/command_table.cpp"); do
    if ! grep -qF "*$name*" "$here/zpx.1.scd"; then
        echo "zpx.1 does not describe $name" >&2
        status=1
    fi
done
exit $status
