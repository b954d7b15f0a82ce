#!/usr/bin/env bash
# Times `tarnwick-cli disk` as a user runs it, a whole process, against genimage building the same
# disk (genimage runs mkdosfs and mcopy for each FAT partition):
#   efi  GPT: an ESP of 256 MiB holding 3,000 small files in 120 folders, and a 50 MiB raw partition
#   sd   MBR: a 64 MiB FAT32 boot partition of the EFI-like tree's small files, and a 200 MiB raw root
# For each: the median wall time of RUNS alternating runs, the ratio to genimage, and the peak
# memory (/usr/bin/time).
# Usage: bench/disk_vs_genimage.sh [BUILD_DIR]   (RUNS=5 by default)
set -euo pipefail

build_dir=$(realpath "${1:-build}")
cli="$build_dir/cli/tarnwick-cli"
runs=${RUNS:-5}
genimage=$(command -v genimage || true)
for needed in "$cli" "$genimage" /usr/bin/time; do
  [ -n "$needed" ] && [ -e "$needed" ] || { echo "missing ${needed:-genimage}" >&2; exit 1; }
done
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8 PATH="$PATH:/usr/sbin:/sbin"

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-disk-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/folders.sh"
source "$(dirname "$0")/timing.sh"

# genimage's configuration: the FAT partition made from root/$3 (mkdosfs, then mcopy of the folder).
genimage_config() {   # NAME TABLE FAT_MIB FOLDER RAW_FILE TYPE_KEYS
  cat > "$work/$1.cfg" <<CFG
image $1-boot.vfat {
  vfat { extraargs = "$7" }
  size = $3M
  mountpoint = "/$4"
}
image $1-disk.img {
  hdimage { partition-table-type = "$2" align = 1M }
  partition boot { image = "$1-boot.vfat" $6 bootable = true }
  partition root { image = "$5" partition-type$( [ "$2" = gpt ] && echo "-uuid = \"L\"" || echo " = 0x83" ) }
}
CFG
}

report() {   # NAME TARNWICK_ARGS GENIMAGE_CONFIG
  local name=$1 n
  local -A cmd=(
    [tarnwick]="rm -f '$work/t.img' && SOURCE_DATE_EPOCH=1700000000 '$cli' disk -o '$work/t.img' $2"
    [genimage]="rm -rf '$work/g-out' '$work/g-tmp' && '$genimage' --config '$work/$3.cfg' --rootpath '$work/root' --inputpath '$work/input' --outputpath '$work/g-out' --tmppath '$work/g-tmp'"
  )
  local -a names=(tarnwick genimage)
  time_alternately "$runs" 1 "${names[@]}"
  local g t p
  g=$(median < "$work/times.genimage")
  for n in "${names[@]}"; do
    t=$(median < "$work/times.$n")
    p=$(sort -n "$work/peaks.$n" | tail -1)
    awk -v name="$name" -v who="$n" -v t="$t" -v g="$g" -v p="$p" \
      'BEGIN { printf "%-4s %-9s %8.3f s  %5.2fx genimage  peak %6.1f MiB\n", name, who, t / 1e9, t / g, p / 1024 }'
  done
}

mkdir -p "$work/root" "$work/input"
make_small "$work/root/esp"
make_efi "$work/efi-like"
mkdir -p "$work/root/boot"
cp -r "$work/efi-like/EFI" "$work/root/boot/"
head -c $(( 50 * 1024 * 1024 )) /dev/urandom > "$work/input/raw50.img"
head -c $(( 200 * 1024 * 1024 )) /dev/urandom > "$work/input/root200.img"

genimage_config efi gpt 256 esp raw50.img 'partition-type-uuid = "U"' ""
genimage_config sd mbr 64 boot root200.img 'partition-type = 0xC' "-F 32"
report efi "--table gpt --part folder='$work/root/esp',type=esp,size=256M --part file='$work/input/raw50.img',type=linux" efi
report sd "--table mbr --part folder='$work/root/boot',fat=32,size=64M,bootable --part file='$work/input/root200.img',type=linux" sd
