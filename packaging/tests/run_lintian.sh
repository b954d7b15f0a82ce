#!/usr/bin/env bash
# Debian's package checker on the packages in DIR: an error or a warning fails, infos are shown.
# Usage: run_lintian.sh LINTIAN DIR
set -euo pipefail
lintian=$1
packages=("$2"/*.deb)
# Warnings fail too: today there are none, and a new one deserves a look before it is kept.
"$lintian" --fail-on error,warning --display-info --tag-display-limit 0 "${packages[@]}"
