#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need, when
# any is missing. Needs root or sudo only when something must be installed.
set -euo pipefail

packages=(build-essential cmake pkg-config libgtest-dev libbenchmark-dev libpng-dev zlib1g-dev libimagequant-dev libsdl2-dev libx11-dev
          libedit-dev unifont xvfb xdotool gettext scdoc man-db desktop-file-utils shared-mime-info imagemagick
          clang libclang-rt-dev xxd)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null; then
    as_root=(sudo)
else
    echo "setup: these Debian packages are missing and there is no sudo: ${missing[*]}" >&2
    exit 1
fi
echo "setup: installing ${missing[*]}"
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
