#!/usr/bin/env bash
# Configures and builds Tarnwick in ./build (Release with debug info), the tests included;
# TARNWICK_WERROR=ON turns compiler warnings into errors.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler_cache.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_WERROR="${TARNWICK_WERROR:-OFF}" -DBUILD_TESTING=ON \
      "${compiler_cache_options[@]}"
cmake --build build -j "$(nproc)"
