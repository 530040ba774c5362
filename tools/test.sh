#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds both targets, runs
# the unit tests natively (ASan, UBSan) and on 32-bit Windows under Wine, the
# DLL's import-table check, and the end-to-end tests (label e2e): the stand-in
# host and the player on Wine's DirectSound, recorded from a private
# PulseAudio null sink that the tests start and stop themselves.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
./tools/build.sh native win32
ctest --preset native
ctest --preset win32
