#!/usr/bin/env bash
# Fuzzes the provider for a while: tools/fuzz.sh [seconds] [workers]
# (default 60 s, one worker). Builds the fuzz preset (clang, libFuzzer, ASan,
# UBSan) first. New inputs go to build/fuzz/corpus; an input that breaks an
# invariant is left in build/fuzz/findings/ and the run fails. To keep one as
# a regression case, copy it into tests/fuzz/regressions/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
workers=${2:-1}
./tools/build.sh --target provider_fuzz fuzz
mkdir -p build/fuzz/corpus build/fuzz/findings tests/fuzz/regressions
common=(-timeout=20 -rss_limit_mb=2560 -max_len=4096 -artifact_prefix=build/fuzz/findings/)
args=("${common[@]}" -max_total_time="$seconds" -print_final_stats=1)
if [ "$workers" -gt 1 ]; then
  # Fork mode does not fail on an input of the starting corpus that breaks an
  # invariant: every seed and past finding is run once, in one process, first.
  build/fuzz/tests/fuzz/provider_fuzz "${common[@]}" -runs=0 tests/fuzz/corpus \
    tests/fuzz/regressions
  args+=(-fork="$workers" -ignore_crashes=0)
fi
# The first folder gets the new inputs; the seeds and past findings only feed it.
exec build/fuzz/tests/fuzz/provider_fuzz "${args[@]}" build/fuzz/corpus tests/fuzz/corpus \
  tests/fuzz/regressions
