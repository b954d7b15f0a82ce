#!/usr/bin/env bash
# Times `tarnwick-cli bin --size` as a user runs it, a whole process, against what users do
# today: `mkfs.fat -C` for a blank volume of the same size, then `mcopy -s` of the folder into it.
#   efi      an EFI system partition, FAT32 512 MiB: three files of 40-80 MiB, 300 small files in 30 folders
#   small    3,000 small files in 120 folders, in a 64 MiB volume (FAT16)
#   crowded  2,000 long names in one folder, in a 64 MiB volume; mcopy takes minutes here, so it
#            runs CROWDED_RUNS times (1 by default; 0 leaves it out)
# For each: the median wall time of RUNS alternating runs, the ratio to mkfs.fat + mcopy, and the
# peak memory (/usr/bin/time), at each logical sector size of SECTOR_SIZES (both tools given it:
# mkfs.fat -S, tarnwick-cli --sector-size). Then tarnwick-cli's peak memory for the EFI tree at
# sizes up to 32 GiB.
# Usage: bench/formatted_vs_mkfs.sh [BUILD_DIR]   (RUNS=15, SECTOR_SIZES="512 4096" by default)
set -euo pipefail

build_dir=$(realpath "${1:-build}")
cli="$build_dir/cli/tarnwick-cli"
runs=${RUNS:-15}
crowded_runs=${CROWDED_RUNS:-1}
sector_sizes=${SECTOR_SIZES:-512 4096}
mkfs=$(command -v mkfs.fat || echo /usr/sbin/mkfs.fat)
for needed in "$cli" "$mkfs" /usr/bin/time; do
  [ -e "$needed" ] || { echo "missing $needed" >&2; exit 1; }
done
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-format-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/folders.sh"
source "$(dirname "$0")/timing.sh"

# The images of the run before are removed untimed: unlinking a half-full sparse image costs about
# 20 ms on ext4, the same for both tools, and is no part of either.
before_each='rm -f "$work/t.img" "$work/m.img"'

report() {   # report NAME SOURCE KIBIBYTES "MKFS OPTIONS" "TARNWICK OPTIONS" RUNS
  local name=$1 source=$2 kib=$3 mkfs_options=$4 options=$5 count=$6 n
  local -A cmd=(
    [tarnwick]="'$cli' bin '$source' -o '$work/t.img' --size ${kib}K $options"
    [mkfs+mcopy]="'$mkfs' -C $mkfs_options '$work/m.img' $kib && mcopy -s -i '$work/m.img' '$source'/* ::/"
  )
  local -a names=(tarnwick mkfs+mcopy)
  time_alternately "$count" "$([ "$count" -gt 1 ] && echo 1 || echo 0)" "${names[@]}"
  local m t p
  m=$(median < "$work/times.mkfs+mcopy")
  for n in "${names[@]}"; do
    t=$(median < "$work/times.$n")
    p=$(sort -n "$work/peaks.$n" | tail -1)
    awk -v name="$name" -v who="$n" -v t="$t" -v m="$m" -v p="$p" \
      'BEGIN { printf "%-8s %-11s %10.1f ms  %8.4fx mkfs+mcopy  peak %6.1f MiB\n", name, who, t / 1e6, t / m, p / 1024 }'
  done
}

make_efi "$work/efi"
make_small "$work/small"
make_crowded "$work/crowded"
echo "median of $runs runs, whole processes, warm page cache"
for ss in $sector_sizes; do
  echo "sectors of $ss bytes"
  report efi "$work/efi" 524288 "-S $ss -F 32" "--sector-size $ss --fat 32 --label ESP" "$runs"
  report small "$work/small" 65536 "-S $ss" "--sector-size $ss" "$runs"
  if [ "$crowded_runs" -gt 0 ]; then
    report crowded "$work/crowded" 65536 "-S $ss" "--sector-size $ss" "$crowded_runs"
  fi
done
echo "tarnwick-cli peak memory for the efi tree at larger sizes"
for size in 4G 32G; do
  read -r ns peak < <(measure "'$cli' bin '$work/efi' -o '$work/t.img' --size $size --fat 32")
  awk -v s="$size" -v t="$ns" -v p="$peak" 'BEGIN { printf "efi %-4s tarnwick %8.1f ms  peak %6.1f MiB\n", s, t / 1e6, p / 1024 }'
done
