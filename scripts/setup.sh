#!/usr/bin/env bash
# Installs whatever Tarnwick needs to build and test on Debian 12 and is not there yet.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# What the build and its tests need, as debian/control names it for a package build.
bash "$root/scripts/install-build-deps.sh"

# What only this checkout's other test steps need: the sanitizer and fuzz builds (clang, llvm),
# the package checks (lintian), the ThreadSanitizer step's pkg-config, the test that asks the
# shared MIME database what type an image is (shared-mime-info, libglib2.0-bin for gio; debian/control
# names them too, for the package build's run of that test), and ccache, which lets the test
# builds reuse what an earlier run on this machine compiled.
packages=(
  clang libclang-rt-14-dev llvm-14 python3 pkg-config
  dpkg-dev lintian man-db
  shared-mime-info libglib2.0-bin ccache
)
# Node.js runs the device's FAT library in the tests; one already on the machine will do.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The device's FAT library (js-fatfs), a test judge pinned by tests/device/package-lock.json;
# installed again only when what is there differs from the lock.
device="$root/tests/device"
if ! node -e '
  const fs = require("fs");
  const lock = JSON.parse(fs.readFileSync(process.argv[1] + "/package-lock.json"));
  for (const [where, entry] of Object.entries(lock.packages)) {
    if (where === "") continue;
    const installed = JSON.parse(fs.readFileSync(process.argv[1] + "/" + where + "/package.json"));
    if (installed.version !== entry.version) process.exit(1);
  }' "$device" 2>/dev/null; then
  echo "Installing the test packages of tests/device (npm ci)"
  (cd "$device" && npm ci --no-audit --no-fund)
fi
