#!/usr/bin/env bash
# What `tarnwick-cli bin --size auto` writes to the disk against a build told the size it finds
# from the start, whole processes: the blocks written (/usr/bin/time %O, 512-byte units, as the
# kernel counts them for the process), the wall time and the peak memory, median of RUNS, both
# into new paths. A second tarnwick-cli (e.g. built from an earlier commit) is run alike.
#   small    3,000 small files in 120 folders
#   efi      an EFI system partition's shape: three files of 40-80 MiB, 300 small files in 30 folders
# Usage: bench/auto_size_blocks.sh [BUILD_DIR] [OTHER_TARNWICK_CLI]   (RUNS=5, FOLDERS="small efi")
set -euo pipefail

build_dir=$(realpath "${1:-build}")
cli="$build_dir/cli/tarnwick-cli"
other=${2:+$(realpath "$2")}
runs=${RUNS:-5}
folders=${FOLDERS:-small efi}
for needed in "$cli" /usr/bin/time; do
  [ -e "$needed" ] || { echo "missing $needed" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-auto-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/folders.sh"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# One run into a new path: prints "BLOCKS_WRITTEN WALL_MS PEAK_KIB". The output is synced out
# first so the blocks counted are this run's own.
measure() {   # measure CLI FOLDER OUTPUT SIZE
  rm -f "$3"
  sync
  /usr/bin/time -f '%O %e %M' -o "$work/usage" "$1" bin "$2" -o "$3" --size "$4" >/dev/null 2>&1 \
    || { echo "failed: $1 bin $2 --size $4" >&2; exit 1; }
  awk '{ printf "%d %d %d\n", $1, $2 * 1000, $3 }' "$work/usage"
}

echo "median of $runs runs, new paths; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| folder | program | size | auto: blocks | fixed: blocks | auto / fixed | auto: wall | fixed: wall | peak |"
echo "|---|---|---|---|---|---|---|---|---|"
for name in $folders; do
  # The folder makers use $f and $d themselves.
  case $name in
    small) make_small "$work/$name" ;;
    efi) make_efi "$work/$name" ;;
  esac
  programs=("$cli")
  [ -n "$other" ] && programs+=("$other")
  "$cli" bin "$work/$name" -o "$work/sized.bin" --size auto >/dev/null 2>&1
  size=$(stat -c %s "$work/sized.bin")
  declare -A blocks_auto=() blocks_fixed=() wall_auto=() wall_fixed=() peak=()
  for i in $(seq "$runs"); do
    for p in "${programs[@]}"; do
      read -r b w k < <(measure "$p" "$work/$name" "$work/a.bin" auto)
      blocks_auto[$p]+="$b " wall_auto[$p]+="$w " peak[$p]+="$k "
      read -r b w k < <(measure "$p" "$work/$name" "$work/x.bin" "$size")
      blocks_fixed[$p]+="$b " wall_fixed[$p]+="$w " peak[$p]+="$k "
    done
  done
  for p in "${programs[@]}"; do
    ba=$(tr ' ' '\n' <<< "${blocks_auto[$p]}" | grep . | median)
    bf=$(tr ' ' '\n' <<< "${blocks_fixed[$p]}" | grep . | median)
    wa=$(tr ' ' '\n' <<< "${wall_auto[$p]}" | grep . | median)
    wf=$(tr ' ' '\n' <<< "${wall_fixed[$p]}" | grep . | median)
    pk=$(tr ' ' '\n' <<< "${peak[$p]}" | grep . | sort -n | tail -1)
    who=$([ "$p" = "$cli" ] && echo this || echo other)
    printf '| %s | %s | %s | %s | %s | %s | %s ms | %s ms | %.1f MiB |\n' "$name" "$who" "$size" "$ba" "$bf" \
      "$(awk -v a="$ba" -v b="$bf" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else printf "-" }')" "$wa" "$wf" \
      "$(awk -v k="$pk" 'BEGIN { print k / 1024 }')"
  done
done
