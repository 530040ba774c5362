#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds both targets, runs
# the unit tests natively (ASan, UBSan) and on 32-bit Windows under Wine, and
# the DLL's import-table check.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
./tools/build.sh native win32
ctest --preset native
ctest --preset win32
