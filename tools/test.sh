#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds both targets, runs
# the unit tests natively (ASan, UBSan) and on 32-bit Windows under Wine, the
# DLL's import-table check, and the end-to-end tests (label e2e): the stand-in
# host and the player on Wine's DirectSound, recorded from a private
# PulseAudio null sink that the tests start and stop themselves; then a minute
# of fuzzing (which first replays the seeds and every past finding) and the
# concurrency stress test. Every stage runs, and the run ends with one
# summary: each stage, passed or failed, with its figure. Each stage's output
# is kept in build/test-logs/STAGE.log; the fuzzer's is only there.
#
# A stage is one line below: stage NAME FIGURE COMMAND..., where FIGURE is a
# function that prints the stage's figure from its log (no_figure: none).
set -uo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh || exit
logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
summary=()
failures=0

# stage [--log-only] NAME FIGURE COMMAND...
stage() {
  local shown=1
  if [ "$1" = --log-only ]; then
    shown=0
    shift
  fi
  local name=$1 figure=$2
  shift 2
  local log=$logs/$name.log began=$SECONDS status=0
  echo "=== $name: $*"
  if [ "$shown" -eq 1 ]; then
    "$@" 2>&1 | tee "$log" || status=$?
  else
    echo "    (its output: $log)"
    "$@" >"$log" 2>&1 || status=$?
  fi
  local outcome=passed
  if [ "$status" -ne 0 ]; then
    outcome="FAILED ($status)"
    failures=$((failures + 1))
  fi
  summary+=("$(printf '%-8s %-12s %-44s %5d s' "$name" "$outcome" "$("$figure" "$log")" \
    $((SECONDS - began)))")
  return "$status"
}

no_figure() {
  echo "-"
}

# "N/M tests passed", from ctest's own summary line.
ctest_figure() {
  local line total failed
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  if [ -z "$line" ]; then
    echo "no ctest summary"
    return
  fi
  total=${line##* }
  failed=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed.*/\1/')
  echo "$((total - failed))/$total tests passed"
}

# Seconds and inputs, from libFuzzer's last "Done N runs in S second(s)".
fuzz_figure() {
  local line
  line=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$1" | tail -n 1)
  if [ -z "$line" ]; then
    echo "no fuzzing summary (see $1)"
    return
  fi
  echo "$line" | sed -E 's/^Done ([0-9]+) runs in ([0-9]+) second.*/\2 s, \1 inputs run/'
}

# Plays, from the stress test's own count.
stress_figure() {
  local plays
  plays=$(grep -oE '[0-9]+ plays,' "$1" | tail -n 1 | cut -d' ' -f1)
  echo "${plays:-no} plays"
}

jobs_figure() {
  echo "native and win32, ${JOBS:-$(nproc)} jobs"
}

finish() {
  echo
  echo "=== Summary ($((SECONDS / 60)) min $((SECONDS % 60)) s; logs in $logs/)"
  printf '%s\n' "${summary[@]}"
  [ "$failures" -eq 0 ]
  exit
}

stage build jobs_figure ./tools/build.sh native win32 || finish
stage native ctest_figure ctest --preset native
# A recorded scenario that a loaded machine's mixer upsets is run once more
# before it counts as failed; a fault fails both runs.
stage win32 ctest_figure ctest --preset win32 --repeat until-pass:2
stage --log-only fuzz fuzz_figure ./tools/fuzz.sh 60
stage stress stress_figure ./tools/stress.sh 8
# The timer thread calling the services without the host mutex, as the host
# contract allows.
stage stress-nomutex stress_figure ./tools/stress.sh 8 --timers-without-mutex
# The release package, unzipped alone, builds and runs its examples.
stage package no_figure ./tools/package.sh
finish
