#!/usr/bin/env bash
# Installs the firmware image's type into a private mime database beside the system's, and asks
# GIO, as a file manager would, what type a firmware image, a volume image and other files get.
# Usage: check_mime_type.sh MIME_XML TARNWICK_CLI
set -euo pipefail
mime_xml=$1
cli=$2
export LC_ALL=C

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/share/mime/packages" "$work/folder" "$work/files"
cp "$mime_xml" "$work/share/mime/packages/"
export XDG_DATA_HOME=$work/share XDG_DATA_DIRS=/usr/share
update-mime-database "$work/share/mime"

echo "a file to copy" >"$work/folder/readme.txt"
(cd "$work/files" && "$cli" img "$work/folder" >/dev/null)

failed=0
expect() { # FILE, then the type it must or must not have: "is TYPE" or "is-not TYPE"
  local type
  type=$(gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p')
  if { [ "$2" = is ] && [ "$type" != "$3" ]; } || { [ "$2" = is-not ] && [ "$type" = "$3" ]; }; then
    echo "FAIL: $(basename "$1") has type '$type'; expected it $2 $3"
    failed=1
  else
    echo "ok: $(basename "$1") is $type"
  fi
}

firmware=application/x-tarnwick-firmware
# Named .img, the name wins: it is a raw disk image, which the menu entry opens as well.
expect "$work/files/fat16_image.img" is application/x-raw-disk-image
cp "$work/files/fat16_image.img" "$work/files/upgrade.bin"
cp "$work/files/fat16_image.img" "$work/files/upgrade"
expect "$work/files/upgrade.bin" is "$firmware"
expect "$work/files/upgrade" is "$firmware"
# Only the magic makes the type: a volume image and other .bin files are not taken for one.
expect "$work/files/fat16_image.bin" is-not "$firmware"
head -c 4096 /dev/urandom >"$work/files/random.bin"
{ printf '\x9f\xff\xff\xa1'; head -c 4092 /dev/zero; } >"$work/files/near-miss.bin"
expect "$work/files/random.bin" is-not "$firmware"
expect "$work/files/near-miss.bin" is-not "$firmware"
exit "$failed"
