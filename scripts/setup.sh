#!/usr/bin/env bash
# Installs whatever Tarnwick needs to build and test on Debian 12 and is not there yet.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools qttools5-dev qttools5-dev-tools
  python3-qdarkstyle zlib1g-dev libgtest-dev
  dosfstools mtools p7zip-full
  xvfb xauth xdotool libx11-dev
  fonts-wqy-microhei
  clang libclang-rt-14-dev llvm-14 python3
  desktop-file-utils appstream groff-base man-db dpkg-dev file lintian
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
