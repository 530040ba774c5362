#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds both targets, runs
# the unit tests natively (ASan, UBSan) and on 32-bit Windows under Wine, the
# DLL's import-table check, and the end-to-end tests (label e2e): the stand-in
# host and the player on Wine's DirectSound, recorded from a private
# PulseAudio null sink that the tests start and stop themselves; then a minute
# of fuzzing (which first replays the seeds and every past finding) and the
# concurrency stress test.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
./tools/build.sh native win32
ctest --preset native
# A recorded scenario that a loaded machine's mixer upsets is run once more
# before it counts as failed; a fault fails both runs.
ctest --preset win32 --repeat until-pass:2
./tools/fuzz.sh 60
./tools/stress.sh 8
# The release package, unzipped alone, builds and runs its examples.
./tools/package.sh
