#!/usr/bin/env bash
# Fails when a desktop entry does not validate, or when the MIME types do not
# build into a database that knows each format by extension and signature.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
desktop-file-validate "$here"/*.desktop
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/mime/packages"
cp "$here/zpx.xml" "$work/mime/packages/"
update-mime-database "$work/mime" 2>/dev/null
status=0
for type in x-mag:MAKI02 x-maki:MAKI01A x-maki:MAKI01B x-pi:Pi x-zpf:ZPF00; do
    name=${type%%:*} signature=${type#*:}
    grep -q "image/$name\$" "$work/mime/types" || { echo "no type image/$name" >&2; status=1; }
    grep -qa "^>0=..$signature" "$work/mime/magic" || { echo "no signature $signature" >&2; status=1; }
done
for glob in mag mki pi zpf; do
    grep -q ":\*\.$glob\$" "$work/mime/globs" || { echo "no extension .$glob" >&2; status=1; }
done
# Each type the viewer opens and the thumbnailer takes is one the database defines.
for file in zpx-view.desktop zpx.thumbnailer; do
    for type in $(sed -n 's/^MimeType=//p' "$here/$file" | tr ';' ' '); do
        grep -q "^$type\$" "$work/mime/types" || { echo "$file names the unknown type $type" >&2; status=1; }
    done
done
exit $status
