#!/usr/bin/env bash
# Times `tarnwick-cli bin` as a user runs it, a whole process, against mtools doing the same job (a
# copy of the blank template, then `mcopy -s`), side by side on three folders:
#   one      a folder of one small file (the fixed cost of a build)
#   small    3,000 small files in 120 folders
#   large    12 files of 7 MiB
# For each: the median wall time of RUNS alternating runs, the ratio to mtools, the time to read
# the sources once (cat, warm cache) and the peak memory (/usr/bin/time). A second tarnwick-cli
# may be given to compare, e.g. one built from an earlier commit.
# Usage: bench/cli_vs_mtools.sh [BUILD_DIR] [OTHER_TARNWICK_CLI]   (RUNS=15 by default)
set -euo pipefail

build_dir=$(realpath "${1:-build}")
cli="$build_dir/cli/tarnwick-cli"
other=${2:-}
template="$build_dir/resources/disk_raw.bin"
runs=${RUNS:-15}
for needed in "$cli" "$template" /usr/bin/time; do
  [ -e "$needed" ] || { echo "missing $needed" >&2; exit 1; }
done
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-cli-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The small and large folders are the ones run_benchmark.sh copies too.
source "$(dirname "$0")/folders.sh"
make_one() { mkdir -p "$1"; printf 'hello\n' > "$1/readme.txt"; }

now() { date +%s%N; }

# One run of a command line: prints "NANOSECONDS PEAK_KIB".
measure() {
  local start end
  start=$(now)
  /usr/bin/time -f %M -o "$work/peak" bash -c "$1" >/dev/null 2>&1
  end=$(now)
  echo "$(( end - start )) $(cat "$work/peak")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

report() {   # report NAME SOURCE
  local name=$1 source=$2 i
  local -A cmd=(
    [tarnwick]="'$cli' bin '$source' -o '$work/t.bin'"
    [mtools]="cp '$template' '$work/m.bin' && mcopy -s -i '$work/m.bin' '$source'/* ::/"
    [read]="find '$source' -type f -exec cat {} + > /dev/null"
  )
  [ -n "$other" ] && cmd[other]="'$other' bin '$source' -o '$work/o.bin'"
  local -a names=(tarnwick mtools read)
  [ -n "$other" ] && names+=(other)
  for n in "${names[@]}"; do : > "$work/times.$n"; : > "$work/peaks.$n"; done
  for n in "${names[@]}"; do measure "${cmd[$n]}" >/dev/null; done   # warm the page cache
  for i in $(seq "$runs"); do
    for n in "${names[@]}"; do
      read -r ns kib < <(measure "${cmd[$n]}")
      echo "$ns" >> "$work/times.$n"
      echo "$kib" >> "$work/peaks.$n"
    done
  done
  local m
  m=$(median < "$work/times.mtools")
  for n in "${names[@]}"; do
    local t p
    t=$(median < "$work/times.$n")
    p=$(sort -n "$work/peaks.$n" | tail -1)
    awk -v name="$name" -v who="$n" -v t="$t" -v m="$m" -v p="$p" \
      'BEGIN { printf "%-6s %-9s %9.1f ms  %5.2fx mtools  peak %6.1f MiB\n", name, who, t / 1e6, t / m, p / 1024 }'
  done
}

make_one "$work/one"
make_small "$work/small"
make_large "$work/large" 12 7
echo "median of $runs runs, whole processes, warm page cache"
report one "$work/one"
report small "$work/small"
report large "$work/large"
