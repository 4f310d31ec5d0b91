#!/usr/bin/env bash
# Builds on the picture library as its user would, in a folder of its own,
# with nothing of the tree but the example's source and nothing but what
# pkg-config gives for zpx: the header alone (it needs no other header of
# the tree, and no warning), and examples/to_png.cpp, which then turns a
# BMP made here into a PNG that must be zpx-convert's PNG of it to the byte.
#
#   scripts/check_library.sh              the installed library (zpx-dev)
#   scripts/check_library.sh BUILD_DIR    BUILD_DIR's library, installed
#                                         into the folder (its component dev)
#
# CXX and CXXFLAGS as for any build (c++ by default); ZPX_CONVERT the
# zpx-convert to compare with (the one on PATH by default).
set -euo pipefail
tree=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_library: $*" >&2; exit 1; }
cxx=${CXX:-c++}
convert=${ZPX_CONVERT:-zpx-convert}

if [ $# -ge 1 ]; then
    DESTDIR=$work/root cmake --install "$1" --component dev --strip >/dev/null
    pc=$(find "$work/root" -name zpx.pc)
    [ -n "$pc" ] || fail "$1 installs no zpx.pc"
    PKG_CONFIG_PATH=$(dirname "$pc")${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}
    export PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR=$work/root
fi
cd "$work"
version=$(pkg-config --modversion zpx) || fail "pkg-config finds no zpx"
read -ra cflags <<<"$(pkg-config --cflags zpx)"
read -ra libs <<<"$(pkg-config --libs zpx)"
read -ra flags <<<"${CXXFLAGS:-}"

printf '#include <zpx/picture.h>\n' >alone.cpp
"$cxx" -std=c++20 -Wall -Wextra -Wpedantic -Werror "${flags[@]}" "${cflags[@]}" -fsyntax-only alone.cpp ||
    fail "the header does not compile alone"

cp "$tree/examples/to_png.cpp" .
"$cxx" -std=c++20 "${flags[@]}" to_png.cpp "${cflags[@]}" "${libs[@]}" -o to_png ||
    fail "to_png does not build on the library"

# A 16 x 2 BMP of 4 bits a dot: colour i of its palette is (i, 15 - i,
# 5i mod 16) of 4 bits a component, the top row shows the indices 0 to 15,
# the bottom row 15 to 0.
bytes() { for b in "$@"; do printf '%b' "\\x$b"; done; }
{
    bytes 42 4d 86 00 00 00 00 00 00 00 76 00 00 00
    bytes 28 00 00 00 10 00 00 00 02 00 00 00 01 00 04 00 00 00 00 00 10 00 00 00
    bytes 00 00 00 00 00 00 00 00 10 00 00 00 00 00 00 00
    for i in $(seq 0 15); do bytes "$(printf %02x $((i * 5 % 16 * 17)))" "$(printf %02x $(((15 - i) * 17)))" \
        "$(printf %02x $((i * 17)))" 00; done
    bytes fe dc ba 98 76 54 32 10 01 23 45 67 89 ab cd ef
} >PIC.BMP
said=$(./to_png PIC.BMP OUT.png) || fail "to_png failed on PIC.BMP"
[ "$said" = "PIC.BMP: BMP 16 x 2 at 0, 0 -> OUT.png" ] || fail "to_png says '$said'"
mkdir converted
"$convert" -o converted/ PIC.BMP >/dev/null 2>&1 || fail "$convert failed on PIC.BMP"
cmp -s OUT.png converted/PIC.png || fail "to_png's PNG is not zpx-convert's"
palette=$(for i in $(seq 0 15); do printf '%X%X%X ' "$i" $((15 - i)) $((i * 5 % 16)); done)
info=$("$convert" --info OUT.png 2>&1)
if ! grep -qx "  size: 16 x 2" <<<"$info" || ! grep -qx "  palette: ${palette% }" <<<"$info"; then
    fail "to_png's PNG is not the picture: $info"
fi
echo "check_library: to_png built on zpx $version works"
