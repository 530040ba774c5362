#!/usr/bin/env bash
# The concurrency stress test under ThreadSanitizer, after building the tsan
# preset (clang):
#   tools/stress.sh [seconds] [--wide-windows] [--timers-without-mutex] [--runs N]
# seconds: default 8. --wide-windows: passed to the test (a deactivation
# pauses at every voice it gives the host mutex up at).
# --timers-without-mutex: passed to the test (the timer thread calls the
# services without the host mutex, beside every host thread's entries).
# --runs N: N runs in a row; every run goes on, the log of each failed one is
# kept in build/tsan/stress-runs/, and the script fails if any run did.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=8
runs=1
test_args=()
while [ $# -gt 0 ]; do
    case "$1" in
    --runs)
        runs="${2:?--runs needs a count}"
        shift 2
        ;;
    --wide-windows | --timers-without-mutex)
        test_args+=("$1")
        shift
        ;;
    [0-9]*)
        seconds="$1"
        shift
        ;;
    *)
        echo "usage: tools/stress.sh [seconds] [--wide-windows] [--timers-without-mutex] [--runs N]" >&2
        exit 2
        ;;
    esac
done

./tools/build.sh --target stress_test tsan
test=build/tsan/tests/stress/stress_test

if [ "$runs" -eq 1 ]; then
    exec "$test" "$seconds" "${test_args[@]}"
fi

logs=build/tsan/stress-runs
rm -rf "$logs"
mkdir -p "$logs"
failed=0
for run in $(seq 1 "$runs"); do
    log="$logs/run-$run.log"
    if "$test" "$seconds" "${test_args[@]}" >"$log" 2>&1; then
        echo "run $run of $runs: $(grep '^stress: .* entry calls' "$log")"
        rm -f "$log"
    else
        failed=$((failed + 1))
        echo "run $run of $runs: FAILED, see $log"
        grep '^stress: ' "$log" | head -n 5 | sed 's/^/    /'
    fi
done
echo "stress: $((runs - failed)) of $runs runs passed"
[ "$failed" -eq 0 ]
