#!/usr/bin/env bash
# Makes the two Debian packages of this build with CPack, unpacks them as dpkg would, and checks
# what each holds and declares, and that the unpacked tarnwick-cli builds an image fsck.fat accepts.
# The packages stay in SCRATCH/packages for lintian.
# Usage: check_packages.sh CPACK CPACK_CONFIG SCRATCH VERSION APP_ID FSCK_FAT
set -euo pipefail
cpack=$1
config=$2
scratch=$3
version=$4
id=$5
fsck_fat=$6
export LC_ALL=C

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

rm -rf "$scratch"
mkdir -p "$scratch"
if ! "$cpack" -G DEB --config "$config" -B "$scratch/packages" >"$scratch/cpack.log" 2>&1; then
  cat "$scratch/cpack.log"
  exit 1
fi

arch=$(dpkg --print-architecture)
window_deb=tarnwick_${version}_${arch}.deb
cli_deb=tarnwick-cli_${version}_${arch}.deb
made=$(cd "$scratch/packages" && ls -- *.deb)
if [ "$made" != "$(printf '%s\n' "$cli_deb" "$window_deb" | sort)" ]; then
  echo "CPack made these packages:"
  echo "$made"
  echo "expected $window_deb and $cli_deb"
  exit 1
fi

# --- What each package holds ---
expect_files() { # PACKAGE_ROOT, then the expected paths
  local root=$1
  shift
  local unexpected
  if ! unexpected=$(diff <(printf '%s\n' "$@" | sort) <(cd "$root" && find . ! -type d | sort)); then
    fail "the files of $(basename "$root") differ from the expected list (< expected, > packaged):"
    echo "$unexpected"
  fi
}

dpkg-deb -x "$scratch/packages/$window_deb" "$scratch/tarnwick"
dpkg-deb -x "$scratch/packages/$cli_deb" "$scratch/tarnwick-cli"

icon_sizes=(16 24 32 48 64 128 256)
icons=()
for size in "${icon_sizes[@]}"; do
  icons+=("./usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
expect_files "$scratch/tarnwick" \
  ./usr/bin/tarnwick \
  "./usr/share/applications/$id.desktop" \
  "./usr/share/metainfo/$id.metainfo.xml" \
  "./usr/share/mime/packages/$id.xml" \
  "${icons[@]}" \
  ./usr/share/man/man1/tarnwick.1.gz \
  ./usr/share/doc/tarnwick/copyright \
  ./usr/share/doc/tarnwick/changelog.gz
expect_files "$scratch/tarnwick-cli" \
  ./usr/bin/tarnwick-cli \
  ./usr/share/man/man1/tarnwick-cli.1.gz \
  ./usr/share/doc/tarnwick-cli/copyright \
  ./usr/share/doc/tarnwick-cli/changelog.gz

for size in "${icon_sizes[@]}"; do
  icon=$scratch/tarnwick/usr/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$icon" ] || continue
  description=$(file -b "$icon")
  [[ $description == "PNG image data, $size x $size, "* ]] || fail "${size}x${size} icon is: $description"
done

# The metadata as installed: its menu entry and icon where the metadata says.
appstreamcli validate-tree --no-net "$scratch/tarnwick" >"$scratch/appstream.log" 2>&1 ||
  { fail "appstreamcli validate-tree on the unpacked window package:"; cat "$scratch/appstream.log"; }

# --- What each package declares ---
field() { dpkg-deb -f "$scratch/packages/$1" "$2"; }
for deb in "$window_deb" "$cli_deb"; do
  [ "$(field "$deb" Version)" = "$version" ] || fail "$deb: Version is '$(field "$deb" Version)'"
  [ "$(field "$deb" Architecture)" = "$arch" ] || fail "$deb: Architecture is '$(field "$deb" Architecture)'"
  for name in Maintainer Section Priority Depends; do
    [ -n "$(field "$deb" "$name")" ] || fail "$deb: no $name"
  done
  # A synopsis line, then an extended description.
  [ "$(field "$deb" Description | wc -l)" -ge 2 ] || fail "$deb: no extended description"
done
grep -qF "<release version=\"$version\"" "$scratch/tarnwick/usr/share/metainfo/$id.metainfo.xml" ||
  fail "the metadata names no release $version"
[ "$(field "$window_deb" Package)" = tarnwick ] || fail "$window_deb: Package is '$(field "$window_deb" Package)'"
[ "$(field "$cli_deb" Package)" = tarnwick-cli ] || fail "$cli_deb: Package is '$(field "$cli_deb" Package)'"
# Dependencies computed from the binaries by dpkg-shlibdeps.
[[ $(field "$window_deb" Depends) == *libqt5widgets5* ]] || fail "$window_deb: Depends lacks Qt Widgets"
[[ $(field "$cli_deb" Depends) == *libc6* ]] || fail "$cli_deb: Depends lacks the C library"
[[ $(field "$window_deb" Recommends) == *fonts-wqy-microhei* ]] || fail "$window_deb: recommends no CJK font"
# A command line that links no Qt must not pull Qt in.
cli_binary=$scratch/tarnwick-cli/usr/bin/tarnwick-cli
needed=$(readelf -d "$cli_binary")
if ! grep -q 'NEEDED.*libQt5' <<<"$needed" && [[ $(field "$cli_deb" Depends) == *libqt5* ]]; then
  fail "$cli_deb: Depends names Qt, which tarnwick-cli does not link: $(field "$cli_deb" Depends)"
fi

# --- The unpacked command line at work ---
[ "$("$cli_binary" --version)" = "tarnwick-cli $version" ] || fail "unpacked tarnwick-cli --version: $("$cli_binary" --version)"
work=$scratch/run
mkdir -p "$work/tree/docs"
echo "first file" >"$work/tree/readme.txt"
echo "second file" >"$work/tree/docs/a long file name.txt"
if (cd "$work" && "$cli_binary" bin tree -o image.bin >build.log 2>&1); then
  # fsck.fat reads the volume at the size its boot sector declares.
  bytes_per_sector=$(od -An -tu2 -j11 -N2 "$work/image.bin" | tr -d ' ')
  sectors=$(od -An -tu2 -j19 -N2 "$work/image.bin" | tr -d ' ')
  [ "$sectors" -ne 0 ] || sectors=$(od -An -tu4 -j32 -N4 "$work/image.bin" | tr -d ' ')
  cp "$work/image.bin" "$work/padded.bin"
  truncate -s $((bytes_per_sector * sectors)) "$work/padded.bin"
  "$fsck_fat" -n "$work/padded.bin" >"$work/fsck.log" 2>&1 || { fail "fsck.fat -n rejects the image:"; cat "$work/fsck.log"; }
  listing=$("$cli_binary" ls "$work/image.bin" 2>&1) || fail "unpacked tarnwick-cli ls failed: $listing"
  grep -qF "a long file name.txt" <<<"$listing" || fail "unpacked tarnwick-cli ls does not list the file: $listing"
else
  fail "the unpacked tarnwick-cli could not build an image:"
  cat "$work/build.log"
fi

[ "$failed" -eq 0 ] && echo "packages $window_deb and $cli_deb hold and declare what they should"
exit "$failed"
