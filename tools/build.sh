#!/usr/bin/env bash
# Configures and builds presets (default: native and win32). Each is
# configured every time: that is quick, and picks up edits to the presets.
#   tools/build.sh [--target TARGET] [PRESET...]
# JOBS: parallel build jobs (default: the machine's processor count).
set -euo pipefail
cd "$(dirname "$0")/.."
target=()
if [ "${1:-}" = --target ]; then
  target=(--target "${2:?--target needs a name}")
  shift 2
fi
presets=("$@")
[ ${#presets[@]} -gt 0 ] || presets=(native win32)
for preset in "${presets[@]}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "${JOBS:-$(nproc)}" "${target[@]}"
done
