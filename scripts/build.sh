#!/usr/bin/env bash
# Configures and builds Tarnwick in ./build (Release with debug info); TARNWICK_WERROR=ON turns
# compiler warnings into errors.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_WERROR="${TARNWICK_WERROR:-OFF}"
cmake --build build -j "$(nproc)"
