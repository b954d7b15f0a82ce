#!/usr/bin/env bash
# Builds Tarnwick's Debian packages with dpkg-buildpackage and puts them in the folder it is
# called from:
#   tarnwick_VERSION_ARCH.deb      the window, its menu entry, icons, metadata and manual page
#   tarnwick-cli_VERSION_ARCH.deb  the command line and its manual page
#   their -dbgsym packages (debugging symbols), and the build's .buildinfo and .changes
# Only missing build dependencies are installed (see scripts/install-build-deps.sh): with them
# all there, no network is needed. The build runs the tests unless DEB_BUILD_OPTIONS has nocheck.
# TARNWICK_UPDATE_HOST names the host of the page Help > Online Update opens (none by default).
set -euo pipefail
destination=$PWD
root=$(cd "$(dirname "$0")/.." && pwd)

export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS:-}
# A build without its tests needs none of the tests' tools either.
if [[ " $DEB_BUILD_OPTIONS " == *" nocheck "* ]] && [[ " ${DEB_BUILD_PROFILES:-} " != *" nocheck "* ]]; then
  export DEB_BUILD_PROFILES="${DEB_BUILD_PROFILES:+$DEB_BUILD_PROFILES }nocheck"
fi
[[ $DEB_BUILD_OPTIONS == *parallel=* ]] || DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)"

bash "$root/scripts/install-build-deps.sh"

# dpkg-buildpackage writes its packages beside the source tree, so the tree is a scratch copy
# of the checkout's files as they stand (changes not yet committed included, build folders and
# ignored files left out); the checkout itself is never written to.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
# Run as root, the tests also run tarnwick-cli as nobody, who must be able to reach it.
chmod 755 "$scratch"
mkdir "$scratch/tarnwick"
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  (cd "$root" && git ls-files -z --cached --others --exclude-standard |
     while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
     tar --null -T - -cf -) | tar -xf - -C "$scratch/tarnwick"
else
  tar -C "$root" --exclude='./build*' --exclude=./tests/device/node_modules --exclude='./*.deb' -cf - . |
    tar -xf - -C "$scratch/tarnwick"
fi

(cd "$scratch/tarnwick" && dpkg-buildpackage -us -uc -b)

made=()
for file in "$scratch"/*.deb "$scratch"/*.buildinfo "$scratch"/*.changes; do
  made+=("$(basename "$file")")
done
mv -f -- "$scratch"/*.deb "$scratch"/*.buildinfo "$scratch"/*.changes "$destination"/
echo "Made in $destination:"
printf '  %s\n' "${made[@]}"
