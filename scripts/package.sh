#!/usr/bin/env bash
# Builds Tarnwick and makes its two Debian packages, in the folder it is called from:
#   tarnwick_VERSION_ARCH.deb      the window, its menu entry, icons, metadata and manual page
#   tarnwick-cli_VERSION_ARCH.deb  the command line and its manual page
set -euo pipefail
destination=$PWD
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh
rm -rf build/packages
cpack -G DEB --config build/CPackConfig.cmake -B build/packages
cp build/packages/*.deb "$destination"/
echo "Made in $destination:"
(cd build/packages && ls -- *.deb)
