#!/usr/bin/env bash
# Runs one fuzzer for SECONDS from the committed corpus (read only) and a scratch corpus of its own;
# a finding is saved under FINDINGS and fails the run, with the end of the fuzzer's report shown.
#   tools/run_fuzzer.sh FUZZER SECONDS SCRATCH_CORPUS COMMITTED_CORPUS FINDINGS [libFuzzer options...]
set -euo pipefail
fuzzer=$1 seconds=$2 scratch=$3 corpus=$4 findings=$5
shift 5
mkdir -p "$scratch" "$findings"
log="$findings/$(basename "$fuzzer").log"
# The readers say what they refuse on stderr; the log keeps it out of the test's output.
if "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -max_len=8192 -print_final_stats=1 \
     -artifact_prefix="$findings/$(basename "$fuzzer")-" "$@" "$scratch" "$corpus" >"$log" 2>&1; then
  grep -E "^(stat::number_of_executed_units|stat::new_units_added|#[0-9]+.*DONE)" "$log" || true
else
  tail -60 "$log"
  exit 1
fi
