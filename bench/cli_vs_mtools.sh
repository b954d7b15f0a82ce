#!/usr/bin/env bash
# Times tarnwick-cli as a user runs it, whole processes, side by side with the tools that do the
# same job or the least a build can do, on four folders:
#   one      a folder of one small file (the fixed cost of a build)
#   small    3,000 small files in 120 folders
#   crowded  2,000 files with long names in one folder
#   large    12 files of 7 MiB
# For each folder, in alternating runs (RUNS of each, warm page cache), the median wall time of:
#   bin        tarnwick-cli bin, over the image of the run before (a rebuild)
#   binnew     the same into a path where no image is (removed before each run)
#   tar        tar -cf of the same folder: every file read once, one file written
#   mtools     a copy of the blank template, then mcopy -s (skipped for the crowded folder,
#              where mtools needs minutes: set CROWDED_MTOOLS=1 to wait for it)
#   read       cat of every file (reading the sources once)
#   img        tarnwick-cli img, against bin plus reading the volume once (cat of the .bin)
#   extract    tarnwick-cli extract of the bin's image, against tar -xf of tar's archive
# the median processor time (user and system, the whole process tree, from perf stat when it is
# installed: less disturbed by other work on a busy machine than the wall time) and the peak
# memory (/usr/bin/time) of each. A second tarnwick-cli may be given to compare,
# e.g. one built from an earlier commit: its bin (a rebuild and into a new path) and extract are
# timed in the same runs.
# Usage: bench/cli_vs_mtools.sh [BUILD_DIR] [OTHER_TARNWICK_CLI]   (RUNS=15, FOLDERS="one small crowded large")
set -euo pipefail

build_dir=$(realpath "${1:-build}")
cli="$build_dir/cli/tarnwick-cli"
other=${2:+$(realpath "$2")}
template="$build_dir/resources/disk_raw.bin"
runs=${RUNS:-15}
folders=${FOLDERS:-one small crowded large}
for needed in "$cli" "$template" /usr/bin/time; do
  [ -e "$needed" ] || { echo "missing $needed" >&2; exit 1; }
done
export MTOOLS_SKIP_CHECK=1 LC_ALL=C.UTF-8

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-cli-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The small and large folders are the ones run_benchmark.sh copies too.
source "$(dirname "$0")/folders.sh"
make_one() { mkdir -p "$1"; printf 'hello\n' > "$1/readme.txt"; }

cpu_clock=()
command -v perf >/dev/null && perf stat -x, -e task-clock -o /dev/null true 2>/dev/null \
  && cpu_clock=(perf stat -x, -e task-clock -o "$work/cpu" --)

# One run of a command line, after an untimed preparation: prints "NANOSECONDS PEAK_KIB CPU_NS".
# The wall time is taken inside the shell that runs the command, so the start of the measuring
# tools is not in it; the processor time includes that shell's (a millisecond or two).
measure() {   # measure COMMAND [PREPARATION]
  local cpu=0 start end
  [ -n "${2:-}" ] && bash -c "$2"
  "${cpu_clock[@]}" /usr/bin/time -f %M -o "$work/peak" \
    bash -c "start=\$EPOCHREALTIME; { $1; } >/dev/null 2>&1 || exit 1; echo \$start \$EPOCHREALTIME > '$work/wall'" \
    || { echo "failed: $1" >&2; exit 1; }
  read -r start end < "$work/wall"
  [ ${#cpu_clock[@]} -gt 0 ] && cpu=$(awk -F, '/task-clock/ { printf "%d", $1 * 1e6 }' "$work/cpu")
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%d", (b - a) * 1e9 }') $(cat "$work/peak") $cpu"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ms() { awk -v t="$1" 'BEGIN { printf "%.1f", t / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2fx", a / b; else printf "-" }'; }

report() {   # report NAME SOURCE
  local name=$1 source=$2 i n
  local out="$work/out"
  local -A cmd=(
    [bin]="'$cli' bin '$source' -o '$out/t.bin'"
    [binnew]="'$cli' bin '$source' -o '$out/n.bin'"
    [tar]="tar -cf '$out/t.tar' -C '$source' ."
    [read]="find '$source' -type f -exec cat {} + > /dev/null"
    [img]="'$cli' img '$source' -o '$out/i.img' --bin '$out/i.bin'"
    [readvolume]="cat '$out/t.bin' > /dev/null"
    [extract]="'$cli' extract '$out/t.bin' '$out/x'"
    [untar]="tar -xf '$out/t.tar' -C '$out/u'"
  )
  local -A prep=(
    [binnew]="rm -f '$out/n.bin'"
    [extract]="rm -rf '$out/x'"
    [untar]="rm -rf '$out/u' && mkdir '$out/u'"
  )
  local -a names=(bin binnew tar read img readvolume extract untar)
  if [ "$name" != crowded ] || [ -n "${CROWDED_MTOOLS:-}" ]; then
    cmd[mtools]="cp '$template' '$out/m.bin' && mcopy -s -i '$out/m.bin' '$source'/* ::/"
    names+=(mtools)
  fi
  if [ -n "$other" ]; then
    cmd[otherbin]="'$other' bin '$source' -o '$out/o.bin'"
    cmd[otherbinnew]="'$other' bin '$source' -o '$out/on.bin'"
    prep[otherbinnew]="rm -f '$out/on.bin'"
    cmd[otherextract]="'$other' extract '$out/t.bin' '$out/ox'"
    prep[otherextract]="rm -rf '$out/ox'"
    names+=(otherbin otherbinnew otherextract)
  fi
  rm -rf "$out" && mkdir -p "$out"
  for n in "${names[@]}"; do : > "$work/times.$n"; : > "$work/peaks.$n"; : > "$work/cpus.$n"; done
  for n in "${names[@]}"; do measure "${cmd[$n]}" "${prep[$n]:-}" >/dev/null; done   # warm the page cache
  cmp -s "$out/t.bin" "$out/i.bin" || { echo "bin and img's volume differ" >&2; exit 1; }
  for i in $(seq "$runs"); do
    for n in "${names[@]}"; do
      read -r ns kib cpu < <(measure "${cmd[$n]}" "${prep[$n]:-}")
      echo "$ns" >> "$work/times.$n"
      echo "$cpu" >> "$work/cpus.$n"
      echo "$kib" >> "$work/peaks.$n"
    done
  done
  local -A t p c
  for n in "${names[@]}"; do
    t[$n]=$(median < "$work/times.$n")
    c[$n]=$(median < "$work/cpus.$n")
    p[$n]=$(sort -n "$work/peaks.$n" | tail -1)
  done
  # row WHO [AGAINST LABEL]...: wall and processor time, each against the sum of the AGAINST
  # commands' medians, then the peak memory.
  row() {
    local who=$1 label=$2 vs=() cvs=() wall=0 cpu=0 against
    shift 2
    while [ $# -ge 2 ]; do
      wall=0 cpu=0
      for against in $1; do
        [ -n "${t[$against]:-}" ] || { wall=0; break; }
        wall=$(( wall + t[$against] )) cpu=$(( cpu + c[$against] ))
      done
      vs+=("$(ratio "${t[$who]}" "$wall") $2") cvs+=("$(ratio "${c[$who]}" "$cpu")")
      shift 2
    done
    local IFS=,
    printf '| %-8s | %-15s | %8s ms | %-24s | %8s ms | %-14s | %6s MiB |\n' "$name" "$label" "$(ms "${t[$who]}")" \
      "${vs[*]:-}" "$(ms "${c[$who]}")" "${cvs[*]:-}" "$(awk -v k="${p[$who]}" 'BEGIN { printf "%.1f", k / 1024 }')"
  }
  row bin bin tar tar mtools mtools
  row binnew "bin, new path" tar tar mtools mtools
  [ -n "$other" ] && row otherbin "bin (other)" tar tar mtools mtools
  [ -n "$other" ] && row otherbinnew "new path (other)" tar tar mtools mtools
  row tar "tar -cf"
  [ -n "${t[mtools]:-}" ] && row mtools mtools
  row read "read once"
  row img img "bin readvolume" "bin+read"
  row extract extract untar "tar -xf"
  [ -n "$other" ] && row otherextract "extract (other)" untar "tar -xf"
  row untar "tar -xf"
}

for f in $folders; do
  case $f in
    one) make_one "$work/one" ;;
    small) make_small "$work/small" ;;
    crowded) make_crowded "$work/crowded" ;;
    large) make_large "$work/large" 12 7 ;;
  esac
done
echo "median of $runs alternating runs, whole processes, warm page cache; $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "| folder   | command         | wall median | wall ratio               | cpu median  | cpu ratio      |   peak     |"
echo "|----------|-----------------|-------------|--------------------------|-------------|----------------|------------|"
for f in $folders; do
  report "$f" "$work/$f"
done
echo "load afterwards $(cut -d' ' -f1-3 /proc/loadavg)"
