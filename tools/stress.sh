#!/usr/bin/env bash
# The concurrency stress test under ThreadSanitizer: tools/stress.sh [seconds]
# (default 8). Builds the tsan preset (clang) first.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f build/tsan/CMakeCache.txt ] || cmake --preset tsan >/dev/null
cmake --build --preset tsan --target stress_test -j "$(nproc 2>/dev/null || echo 2)"
exec build/tsan/tests/stress/stress_test "${1:-8}"
