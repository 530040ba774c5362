#!/usr/bin/env bash
# Configures and builds one or both presets (native, win32).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
for preset in "${@:-native win32}"; do
  for p in $preset; do
    [ -f "build/$p/CMakeCache.txt" ] || cmake --preset "$p" >/dev/null
    cmake --build --preset "$p" -j "$jobs"
  done
done
