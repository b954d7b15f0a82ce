#!/usr/bin/env bash
# Runs each fuzz target for SECONDS on its seeds and its saved regression inputs. A crash, a leak,
# a sanitizer report, a slow input or an input that takes too much memory fails the run; the input
# that did it is kept under FUZZ_BUILD/artifacts/TARGET/.
# Usage: fuzz/run_fuzzers.sh SECONDS FUZZ_BUILD SEED_DIR [TARGET...]
set -euo pipefail
seconds=$1
build=$(realpath "$2")
seeds=$(realpath "$3")
shift 3
cd "$(dirname "$0")"
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(volume image_info partition_table)

status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"          # what the run learns; the seeds stay as they are
  artifacts="$build/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz_$target for ${seconds}s"
  log="$build/fuzz_$target.log"
  if "$build/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=1048576 \
       -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$artifacts/" \
       "$corpus" "$seeds/$target" "regressions/$target" > "$log" 2>&1; then
    grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
  else
    status=1
    tail -n 60 "$log"
    echo "fuzz_$target failed; the input is in $artifacts/ (keep it under fuzz/regressions/$target/)"
  fi
done
exit $status
