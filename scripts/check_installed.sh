#!/usr/bin/env bash
# Runs the installed programs (from PATH) as a new user would, on a machine
# of their own: the version, a conversion, a thumbnail as file managers ask
# for it, the manual pages, English messages; and builds a program on the
# installed picture library (zpx-dev) as its user would.
set -euo pipefail
scripts=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export ZPX_MACHINE=$work/machine ZPX_MONITOR=off
unset ZPX_CONSOLE LANGUAGE LC_ALL LC_MESSAGES
fail() { echo "check_installed: $*" >&2; exit 1; }

for program in zpx zpx-monitor zpx-convert zpx-view zpx-thumbnailer; do
    command -v "$program" >/dev/null || fail "$program is not installed"
done
for program in zpx zpx-monitor zpx-convert zpx-thumbnailer; do
    version=$($program --version </dev/null)
    [[ $version == "$program "[0-9]* ]] || fail "$program --version says '$version'"
    echo "$version"
done

# A picture drawn and saved as MAG, then converted in one run as the README says.
printf 'BOXF 0 0 99 49 4\nBX 99\nBY 49\nSAVE PIC.MAG\n' | LANG=C.UTF-8 zpx >/dev/null
[ -s PIC.MAG ] || fail "zpx saved no MAG"
zpx -c PIC.MAG -s OUT.BMP </dev/null >/dev/null
width=$(od -An -t u4 -j 18 -N 4 OUT.BMP | tr -d ' ')
[ "$width" = 100 ] || fail "OUT.BMP is $width dots wide, not 100"
zpx-monitor --png screen.png
[ -s screen.png ] || fail "zpx-monitor wrote no PNG"
zpx-convert PIC.MAG
[ -s PIC.png ] || fail "zpx-convert wrote no PNG"
zpx-view "$work/PIC.MAG" >/dev/null || fail "zpx-view did not show the picture"

# The thumbnailer entry's command with its field codes put in, as a file
# manager runs it: the 100 x 50 picture at -s 64 is 64 x 32.
entry=/usr/share/thumbnailers/zpx.thumbnailer
[ -f $entry ] || fail "no $entry"
command -v "$(sed -n 's/^TryExec=//p' $entry)" >/dev/null || fail "the TryExec of $entry is not installed"
exec_line=$(sed -n 's/^Exec=//p' $entry)
uri=file://$work/PIC.MAG output=$work/thumbnail.png
exec_line=${exec_line//%s/64}
exec_line=${exec_line//%u/"$uri"}
exec_line=${exec_line//%o/"$output"}
$exec_line </dev/null || fail "'$exec_line' failed"
size=$(od -An -t x1 -j 16 -N 8 thumbnail.png | tr -d ' \n')
[ "$size" = 0000004000000020 ] || fail "the thumbnail's IHDR gives the size $size, not 64 x 32"

LANG=en_US.UTF-8 zpx -h </dev/null | grep -q "usage: zpx" || fail "no English help"
for page in zpx zpx-monitor zpx-convert zpx-thumbnailer; do
    man -w "$page" >/dev/null || fail "no manual page $page(1)"
done
[ -f /usr/share/applications/zpx-view.desktop ] || fail "no desktop entry"
[ -s /usr/share/doc/zpx-dev/examples/to_png.cpp ] || fail "zpx-dev has no example"
"$scripts/check_library.sh" || fail "the installed picture library does not build to_png"
# The page, in a package built where emscripten was installed, opened from
# the disk where a browser is installed: its module starts.
if command -v emcc >/dev/null; then
    for file in index.html page.js page.css zpx.js fflate.js; do
        [ -s "/usr/share/zpx/web/$file" ] || fail "the page has no $file"
    done
    if command -v chromium >/dev/null; then
        sandbox=()
        [ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
        chromium --headless "${sandbox[@]}" --disable-gpu --no-first-run --disable-background-networking \
            --disable-component-update --disable-sync --user-data-dir="$work/browser" --virtual-time-budget=10000 \
            --dump-dom file:///usr/share/zpx/web/index.html 2>/dev/null | grep -q '<body data-ready="true">' ||
            fail "the installed page does not start"
    fi
fi
echo "check_installed: the installed programs work"
