#!/usr/bin/env bash
# Installs the Debian packages that debian/control names for building Tarnwick (its
# Build-Depends), through `sudo` when not run as root, and only when some are missing: with all
# of them there it needs no network. DEB_BUILD_PROFILES=nocheck leaves out what only the tests
# need, as a package build with DEB_BUILD_OPTIONS=nocheck does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
apt_get() { "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -q "$@"; }

# dpkg-checkbuilddeps, which reads debian/control, comes with dpkg-dev.
if ! command -v dpkg-checkbuilddeps >/dev/null; then
  echo "Installing dpkg-dev"
  apt_get update
  apt_get install -y --no-install-recommends dpkg-dev
fi
if dpkg-checkbuilddeps "$root/debian/control" 2>/dev/null; then
  exit 0
fi
dpkg-checkbuilddeps "$root/debian/control" 2>&1 | sed 's/^/  /' || true
profiles=()
[ -n "${DEB_BUILD_PROFILES:-}" ] && profiles=(-P "$(tr -s ' ' ',' <<<"$DEB_BUILD_PROFILES")")
echo "Installing the build dependencies of debian/control"
apt_get update
apt_get build-dep -y --no-install-recommends "${profiles[@]}" "$root/"
