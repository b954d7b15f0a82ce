#!/usr/bin/env bash
# The Debian packages as scripts/package.sh makes them, checked as a packager and a user would:
#   - two builds, one from this checkout and one from a copy of it at another path, give
#     byte-identical .deb files (dpkg-buildpackage sets SOURCE_DATE_EPOCH from debian/changelog);
#   - each package holds and declares what it should; both programs carry Debian's hardening
#     (PIE, read-only relocations bound at start-up, the stack protector, fortified functions);
#   - the unpacked tarnwick-cli runs without a display and builds an image fsck.fat accepts;
#   - the menu entry, the metadata and the manual pages validate as installed;
#   - lintian finds no error and no warning in the source package (dpkg-source -b) nor in the
#     .changes of the binary build (infos and pedantic tags are shown).
# The builds skip the tests (nocheck): scripts/test.sh runs them.
# Usage: check_debian_packages.sh [SCRATCH]   (default: a temporary folder, removed at the end)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
export LC_ALL=C.UTF-8

if [ $# -ge 1 ]; then
  scratch=$1
  rm -rf "$scratch"
  mkdir -p "$scratch"
else
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-debian-check.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
fi
scratch=$(cd "$scratch" && pwd)

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}
step() { echo; echo "---- $* ($(date +%T))"; }

# The same tree at another path, as a second clone would have it.
copy=$scratch/another/checkout/path/tarnwick
mkdir -p "$copy"
(cd "$root" && git ls-files -z --cached --others --exclude-standard |
   while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
   tar --null -T - -cf -) | tar -xf - -C "$copy"

jobs=$(nproc)
[ "$jobs" -gt 2 ] && jobs=2
for build in first second; do
  checkout=$root
  [ "$build" = second ] && checkout=$copy
  step "package build $build, from $checkout"
  mkdir -p "$scratch/$build"
  if ! (cd "$scratch/$build" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" bash "$checkout/scripts/package.sh") \
      >"$scratch/$build.log" 2>&1; then
    tail -n 60 "$scratch/$build.log"
    echo "FAIL: the $build package build failed (log: $scratch/$build.log)"
    exit 1
  fi
done

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
packages=(tarnwick tarnwick-cli tarnwick-dbgsym tarnwick-cli-dbgsym)
debs=()
for package in "${packages[@]}"; do
  debs+=("${package}_${version}_${arch}.deb")
done

step "what was made"
made=$(cd "$scratch/first" && ls)
expected=$(printf '%s\n' "${debs[@]}" "tarnwick_${version}_${arch}.buildinfo" "tarnwick_${version}_${arch}.changes" | sort)
if [ "$made" != "$expected" ]; then
  echo "made:"; echo "$made"; echo "expected:"; echo "$expected"
  exit 1
fi
echo "$made"

step "reproducibility: the two builds' packages, byte for byte"
for deb in "${debs[@]}"; do
  if cmp -s "$scratch/first/$deb" "$scratch/second/$deb"; then
    echo "identical: $deb"
  else
    fail "$deb differs between the two builds"
    if command -v diffoscope >/dev/null; then
      diffoscope "$scratch/first/$deb" "$scratch/second/$deb" | head -n 80 || true
    else
      diff <(dpkg-deb -c "$scratch/first/$deb") <(dpkg-deb -c "$scratch/second/$deb") | head -n 40 || true
    fi
  fi
done

step "what each package holds"
unpacked=$scratch/unpacked
for package in tarnwick tarnwick-cli; do
  mkdir -p "$unpacked/$package"
  dpkg-deb -x "$scratch/first/${package}_${version}_${arch}.deb" "$unpacked/$package"
done
expect_files() { # PACKAGE_ROOT, then the expected paths
  local root=$1
  shift
  local unexpected
  if ! unexpected=$(diff <(printf '%s\n' "$@" | sort) <(cd "$root" && find . ! -type d | sort)); then
    fail "the files of $(basename "$root") differ from the expected list (< expected, > packaged):"
    echo "$unexpected"
  fi
}
id=io.github.tarnwick.Tarnwick
icon_sizes=(16 24 32 48 64 128 256)
icons=()
for size in "${icon_sizes[@]}"; do
  icons+=("./usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
expect_files "$unpacked/tarnwick" \
  ./usr/bin/tarnwick \
  "./usr/share/applications/$id.desktop" \
  "./usr/share/metainfo/$id.metainfo.xml" \
  "./usr/share/mime/packages/$id.xml" \
  "${icons[@]}" \
  ./usr/share/man/man1/tarnwick.1.gz \
  ./usr/share/doc/tarnwick/copyright \
  ./usr/share/doc/tarnwick/changelog.gz
expect_files "$unpacked/tarnwick-cli" \
  ./usr/bin/tarnwick-cli \
  ./usr/share/man/man1/tarnwick-cli.1.gz \
  ./usr/share/doc/tarnwick-cli/copyright \
  ./usr/share/doc/tarnwick-cli/changelog.gz
for size in "${icon_sizes[@]}"; do
  icon=$unpacked/tarnwick/usr/share/icons/hicolor/${size}x${size}/apps/$id.png
  [ -f "$icon" ] || continue
  description=$(file -b "$icon")
  [[ $description == "PNG image data, $size x $size, "* ]] || fail "${size}x${size} icon is: $description"
done
cmp -s "$unpacked/tarnwick/usr/share/doc/tarnwick/copyright" "$root/debian/copyright" ||
  fail "the packaged copyright file is not debian/copyright"

step "the menu entry, the metadata and the manual pages as installed"
desktop-file-validate "$unpacked/tarnwick/usr/share/applications/$id.desktop" >"$scratch/desktop.log" 2>&1 || true
[ ! -s "$scratch/desktop.log" ] || { fail "desktop-file-validate:"; cat "$scratch/desktop.log"; }
# File managers offer the window for a firmware image only when the entry takes a file (%f) and
# names the type that the packaged mime XML defines.
desktop=$unpacked/tarnwick/usr/share/applications/$id.desktop
grep -qx 'Exec=tarnwick %f' "$desktop" || fail "the menu entry does not open a file: $(grep '^Exec=' "$desktop")"
grep -q '^MimeType=.*application/x-tarnwick-firmware;' "$desktop" ||
  fail "the menu entry does not name the firmware image's type"
grep -qF '<mime-type type="application/x-tarnwick-firmware">' "$unpacked/tarnwick/usr/share/mime/packages/$id.xml" ||
  fail "the packaged mime XML does not define the firmware image's type"
appstreamcli validate-tree --no-net "$unpacked/tarnwick" >"$scratch/appstream.log" 2>&1 ||
  { fail "appstreamcli validate-tree on the unpacked window package:"; cat "$scratch/appstream.log"; }
grep -qF "<release version=\"$version\"" "$unpacked/tarnwick/usr/share/metainfo/$id.metainfo.xml" ||
  fail "the metadata names no release $version"
grep -qF "<project_license>MIT</project_license>" "$unpacked/tarnwick/usr/share/metainfo/$id.metainfo.xml" ||
  fail "the metadata does not give the MIT licence"
for page in tarnwick/usr/share/man/man1/tarnwick.1.gz tarnwick-cli/usr/share/man/man1/tarnwick-cli.1.gz; do
  warnings=$(zcat "$unpacked/$page" | groff -ww -b -z -man -Tutf8 2>&1)
  [ -z "$warnings" ] || fail "groff on $page: $warnings"
  zcat "$unpacked/$page" | grep -q "^\.TH .*\"Tarnwick $version\"" || fail "$page does not carry the version $version"
done

step "what each package declares"
field() { dpkg-deb -f "$scratch/first/${1}_${version}_${arch}.deb" "$2"; }
for package in tarnwick tarnwick-cli; do
  [ "$(field "$package" Package)" = "$package" ] || fail "$package: Package is '$(field "$package" Package)'"
  [ "$(field "$package" Version)" = "$version" ] || fail "$package: Version is '$(field "$package" Version)'"
  for name in Maintainer Section Priority Depends; do
    [ -n "$(field "$package" "$name")" ] || fail "$package: no $name"
  done
  [ "$(field "$package" Description | wc -l)" -ge 2 ] || fail "$package: no extended description"
done
[[ $(field tarnwick Depends) == *libqt5widgets5* ]] || fail "tarnwick: Depends lacks Qt Widgets"
[[ $(field tarnwick Recommends) == *fonts-wqy-microhei* ]] || fail "tarnwick: recommends no CJK font"
[[ $(field tarnwick-cli Depends) == *libc6* ]] || fail "tarnwick-cli: Depends lacks the C library"
# A command line that links no Qt must not pull Qt in.
[[ $(field tarnwick-cli Depends) != *libqt5* ]] || fail "tarnwick-cli: Depends names Qt: $(field tarnwick-cli Depends)"

step "hardening of both programs"
for program in tarnwick/usr/bin/tarnwick tarnwick-cli/usr/bin/tarnwick-cli; do
  binary=$unpacked/$program
  readelf -hW "$binary" | grep -q 'Type: *DYN' || fail "$program is not position-independent"
  readelf -lW "$binary" | grep -q GNU_RELRO || fail "$program has no read-only relocations"
  readelf -dW "$binary" | grep -qE 'BIND_NOW|FLAGS_1.* NOW' || fail "$program is not bound at start-up (bindnow)"
  symbols=$(readelf --dyn-syms -W "$binary")
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
  grep -qE '__[a-z0-9_]+_chk@' <<<"$symbols" || fail "$program calls no fortified function (_FORTIFY_SOURCE)"
done

step "the unpacked tarnwick-cli at work, without a display"
cli=$unpacked/tarnwick-cli/usr/bin/tarnwick-cli
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$cli" --version)" = "tarnwick-cli $version" ] ||
  fail "unpacked tarnwick-cli --version: $("$cli" --version 2>&1)"
work=$scratch/run
mkdir -p "$work/tree/docs"
echo "first file" >"$work/tree/readme.txt"
echo "second file" >"$work/tree/docs/a long file name.txt"
if (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$cli" img tree -o image.img --bin image.bin \
      >build.out 2>build.err); then
  [ ! -s "$work/build.err" ] || { fail "a successful img wrote to standard error:"; cat "$work/build.err"; }
  # fsck.fat reads the volume at the size its boot sector declares.
  bytes_per_sector=$(od -An -tu2 -j11 -N2 "$work/image.bin" | tr -d ' ')
  sectors=$(od -An -tu2 -j19 -N2 "$work/image.bin" | tr -d ' ')
  [ "$sectors" -ne 0 ] || sectors=$(od -An -tu4 -j32 -N4 "$work/image.bin" | tr -d ' ')
  cp "$work/image.bin" "$work/padded.bin"
  truncate -s $((bytes_per_sector * sectors)) "$work/padded.bin"
  fsck_fat=$(PATH=$PATH:/usr/sbin:/sbin command -v fsck.fat)
  "$fsck_fat" -n "$work/padded.bin" >"$work/fsck.log" 2>&1 || { fail "fsck.fat -n rejects the image:"; cat "$work/fsck.log"; }
  listing=$("$cli" ls "$work/image.img" 2>&1) || fail "unpacked tarnwick-cli ls failed: $listing"
  grep -qF "a long file name.txt" <<<"$listing" || fail "unpacked tarnwick-cli ls does not list the file: $listing"
else
  fail "the unpacked tarnwick-cli could not build an image:"
  cat "$work/build.out" "$work/build.err"
fi

step "the source package, and lintian on it"
# Built from the copy: dpkg-source writes beside the tree it packs.
if (cd "$(dirname "$copy")" && dpkg-source -b "$(basename "$copy")") >"$scratch/source.log" 2>&1; then
  if ! lintian --fail-on error,warning --display-info --pedantic --tag-display-limit 0 \
      "$(dirname "$copy")/tarnwick_${version}.dsc" >"$scratch/lintian-source.log" 2>&1; then
    fail "lintian found errors or warnings in the source package"
  fi
  grep -v 'running with root privileges is not recommended' "$scratch/lintian-source.log" || true
else
  fail "dpkg-source could not build the source package:"
  cat "$scratch/source.log"
fi

step "lintian on the .changes"
# Warnings fail too: today there are none, and a new one deserves a look before it is kept.
if ! lintian --fail-on error,warning --display-info --pedantic --tag-display-limit 0 \
    "$scratch/first/tarnwick_${version}_${arch}.changes" >"$scratch/lintian.log" 2>&1; then
  fail "lintian found errors or warnings"
fi
grep -v 'running with root privileges is not recommended' "$scratch/lintian.log" || true

echo
if [ "$failed" -eq 0 ]; then
  echo "Debian packages: reproducible, holding and declaring what they should, hardened, lintian-clean"
fi
exit "$failed"
