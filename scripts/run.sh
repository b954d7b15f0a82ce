#!/usr/bin/env bash
# Installs what the programs need to build when it is missing, builds the window alone, and opens
# it. The tests are not built: scripts/test.sh builds them in the same ./build.
set -euo pipefail
cd "$(dirname "$0")/.."
DEB_BUILD_PROFILES=nocheck bash scripts/install-build-deps.sh
# A new build folder leaves the tests out, so configuring needs none of their tools; one that
# scripts/test.sh has set up keeps them.
testing=()
[ -f build/CMakeCache.txt ] || testing=(-DBUILD_TESTING=OFF)
source scripts/compiler_cache.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${testing[@]}" "${compiler_cache_options[@]}"
cmake --build build -j "$(nproc)" --target tarnwick
exec ./build/gui/tarnwick "$@"
