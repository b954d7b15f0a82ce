#!/usr/bin/env bash
# Compares the FAT engine with mtools on three generated folders and reports the figures:
#   crowded  2,000 files with long names in one folder (below the root)
#   small    3,000 small files in 120 folders
#   large    12 files of 7 MiB
#   full     14 files of 8 MiB, a nearly full 115 MiB volume (peak memory)
# Usage: bench/run_benchmark.sh [BUILD_DIR]   (default: build; fat_bench must be built there)
# mtools needs several minutes for the crowded folder; that is what this measures.
set -euo pipefail

build_dir=$(realpath "${1:-build}")
bench="$build_dir/bench/fat_bench"
template="$build_dir/resources/disk_raw.bin"
for needed in "$bench" "$template"; do
  [ -e "$needed" ] || { echo "missing $needed: build the fat_bench target first" >&2; exit 1; }
done
command -v mcopy >/dev/null || { echo "mcopy is missing (apt-get install mtools)" >&2; exit 1; }
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

source "$(dirname "$0")/folders.sh"

field() {   # field NAME LINE
  sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"
}

engine_seconds() {   # engine_seconds SOURCE -> prints the fat_bench line
  "$bench" build "$template" "$1" "$work/engine.bin"
}

mtools_seconds() {   # mtools_seconds SOURCE
  cp "$template" "$work/mtools.bin"
  local start end
  start=$(date +%s.%N)
  mcopy -s -i "$work/mtools.bin" "$1"/* ::/
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "Generating the folders in $work ..."
make_crowded "$work/crowded"
make_small "$work/small"
make_large "$work/large" 12 7
make_large "$work/full" 14 8

printf '\n%-8s %12s %12s %10s\n' set engine_s mtools_s mtools/engine
for set in crowded small; do
  line=$(engine_seconds "$work/$set")
  engine=$(field seconds "$line")
  mtools=$(mtools_seconds "$work/$set")
  printf '%-8s %12.4f %12.4f %10s\n' "$set" "$engine" "$mtools" "$(ratio "$mtools" "$engine")"
done

"$bench" read "$work/large" >/dev/null   # both runs find the sources in the page cache
read_line=$("$bench" read "$work/large")
large_line=$(engine_seconds "$work/large")
large_mtools=$(mtools_seconds "$work/large")
read_s=$(field seconds "$read_line")
large_s=$(field seconds "$large_line")
printf '%-8s %12.4f %12.4f %10s\n' large "$large_s" "$large_mtools" "$(ratio "$large_mtools" "$large_s")"
printf '\nlarge files: engine %.4f s, reading the sources once %.4f s, engine/read = %s (target <= 1.2)\n' \
  "$large_s" "$read_s" "$(ratio "$large_s" "$read_s")"

# From a cold page cache both runs read the sources from the disk, as a build of a fresh checkout
# does; only root may drop the cache.
drop_caches() { sync && echo 3 > /proc/sys/vm/drop_caches 2>/dev/null; }
if drop_caches; then
  cold_read=$(field seconds "$("$bench" read "$work/large")")
  drop_caches
  cold_engine=$(field seconds "$(engine_seconds "$work/large")")
  printf 'large files, cold cache: engine %.4f s, reading the sources once %.4f s, engine/read = %s\n' \
    "$cold_engine" "$cold_read" "$(ratio "$cold_engine" "$cold_read")"
else
  echo "large files, cold cache: skipped (dropping the page cache needs root)"
fi

full_line=$(engine_seconds "$work/full")
printf 'full volume (%s bytes): %.4f s, baseline %s KiB, peak %s KiB, peak over baseline %s KiB (target <= 32768)\n' \
  "$(field bytes "$full_line")" "$(field seconds "$full_line")" "$(field baseline_kib "$full_line")" \
  "$(field peak_kib "$full_line")" "$(field peak_over_baseline_kib "$full_line")"
