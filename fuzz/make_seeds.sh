#!/usr/bin/env bash
# Writes the seed inputs of the fuzz targets into OUT_DIR/volume, OUT_DIR/image_info and
# OUT_DIR/partition_table (the start of GPT and MBR disks, a volume and a firmware image):
# the blank template, volumes built by tarnwick-cli, volumes made by mkfs.fat and filled by mcopy
# (FAT12, FAT16, FAT32), and firmware images. Every volume is cut after its last byte in use, so
# the inputs stay small; the engine reads what lies past the end as zeros.
# Usage: fuzz/make_seeds.sh BUILD_DIR OUT_DIR   (BUILD_DIR: a normal build of the project)
set -euo pipefail
build=$(realpath "$1")
out=$(realpath -m "$2")
cli="$build/cli/tarnwick-cli"
template="$build/resources/disk_raw.bin"
mkfs=$(command -v mkfs.fat || echo /usr/sbin/mkfs.fat)
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out/volume" "$out/image_info" "$out/partition_table"

cut_after_last_byte_in_use() {
  python3 - "$1" <<'PY'
import sys
path = sys.argv[1]
used = len(open(path, "rb").read().rstrip(b"\0"))
open(path, "r+b").truncate(-(-used // 512) * 512)
PY
}

# A small tree with what a reader must get right: nesting, long and Chinese names, an empty file,
# a file over several clusters, names that differ only in case of their short form.
tree="$work/tree"
mkdir -p "$tree/docs/guide" "$tree/empty dir" "$tree/固件"
printf 'hello\n' > "$tree/README.TXT"
printf 'a rather long name\n' > "$tree/docs/A rather long file name.text"
head -c 5000 /dev/zero | tr '\0' 'x' > "$tree/docs/guide/several clusters.bin"
: > "$tree/docs/empty.txt"
printf 'config\n' > "$tree/固件/设置.cfg"
printf 'one\n' > "$tree/docs/name.one.two"
printf 'two\n' > "$tree/docs/NAME.ONE"

cp "$template" "$out/volume/template.bin"

"$cli" bin "$tree" -o "$work/built.bin" > /dev/null 2>&1
cut_after_last_byte_in_use "$work/built.bin"
cp "$work/built.bin" "$out/volume/built-tree.bin"
"$cli" bin "$tree/docs" -o "$work/built-docs.bin" > /dev/null 2>&1
cut_after_last_byte_in_use "$work/built-docs.bin"
cp "$work/built-docs.bin" "$out/volume/built-docs.bin"

made_by_mkfs() {   # name, fat bits, size in KiB, extra mkfs.fat options
  local image="$work/$1.img"
  rm -f "$image"
  "$mkfs" -C -F "$2" "${@:4}" -n SEED "$image" "$3" > /dev/null
  mcopy -s -i "$image" "$tree"/* ::/ > /dev/null
  cut_after_last_byte_in_use "$image"
  cp "$image" "$out/volume/$1.img"
}
made_by_mkfs mkfs-fat12 12 1440
made_by_mkfs mkfs-fat16 16 16384 -s 4
made_by_mkfs mkfs-fat32 32 34000 -s 1

# Firmware images: a real one around a small volume, and the smallest header-only one.
"$cli" img "$tree/docs" --addr 0x08200000 -o "$work/firmware.img" --bin "$work/fw.bin" > /dev/null 2>&1
head -c 4096 "$work/firmware.img" > "$out/image_info/firmware-start.img"
cp "$work/firmware.img" "$out/image_info/firmware-whole.img"
"$cli" img "$work/tree/empty dir" -o "$work/empty.img" --bin "$work/empty.bin" > /dev/null 2>&1
head -c 64 "$work/empty.img" > "$out/image_info/header-only.img"
cp "$out/volume/mkfs-fat12.img" "$out/image_info/volume-fat12.img"

# Disks: their tables sit in the first sectors (the fuzz target repeats the input at the disk's end,
# where GPT keeps its backup).
head -c 4096 /dev/zero > "$work/raw.img"
"$cli" disk -o "$work/gpt.img" --table gpt --seed seeds --part "file=$work/raw.img,type=esp,name=EFI,bootable" \
  --part type=linux,size=1M,name=root > /dev/null 2>&1
head -c 17408 "$work/gpt.img" > "$out/partition_table/gpt-start.img"
"$cli" disk -o "$work/mbr.img" --table mbr --seed seeds --part "file=$work/raw.img,bootable" \
  --part type=swap,size=1M --part size=1M --part size=1M --part size=1M > /dev/null 2>&1
head -c 512 "$work/mbr.img" > "$out/partition_table/mbr-first-sector.img"
"$cli" disk -o "$work/gpt4k.img" --table gpt --sector-size 4096 --seed seeds --part "file=$work/raw.img" > /dev/null 2>&1
head -c 32768 "$work/gpt4k.img" > "$out/partition_table/gpt-4096-start.img"
# The same target opens its bytes as an image file too, which may be a volume or a firmware image.
cp "$out/volume/mkfs-fat12.img" "$out/partition_table/volume-fat12.img"
cp "$out/image_info/firmware-start.img" "$out/partition_table/firmware-start.img"

ls -l "$out/volume" "$out/image_info" "$out/partition_table"
