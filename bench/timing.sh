# Sourced by the bench scripts that time whole processes side by side; needs $work.

now() { date +%s%N; }

# One run of a command line: prints "NANOSECONDS PEAK_KIB". `before_each`, when a script sets it,
# runs untimed first (e.g. removing the image of the run before).
measure() {
  local start end
  [ -n "${before_each:-}" ] && eval "$before_each"
  start=$(now)
  /usr/bin/time -f %M -o "$work/peak" bash -c "$1" >/dev/null 2>&1 || { echo "failed: $1" >&2; exit 1; }
  end=$(now)
  echo "$(( end - start )) $(cat "$work/peak")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# time_alternately RUNS WARM NAME...: runs the command lines of the associative array `cmd` (the
# caller's) named NAME in turn, RUNS rounds, after one untimed round to warm the page cache when
# WARM is 1; leaves each one's times in $work/times.NAME and peaks in $work/peaks.NAME.
time_alternately() {
  local runs=$1 warm=$2 n i ns peak
  shift 2
  for n in "$@"; do : > "$work/times.$n"; : > "$work/peaks.$n"; done
  if [ "$warm" = 1 ]; then
    for n in "$@"; do measure "${cmd[$n]}" >/dev/null; done
  fi
  for i in $(seq "$runs"); do
    for n in "$@"; do
      read -r ns peak < <(measure "${cmd[$n]}")
      echo "$ns" >> "$work/times.$n"
      echo "$peak" >> "$work/peaks.$n"
    done
  done
}
