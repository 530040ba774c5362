#!/usr/bin/env bash
# Builds the provider for both targets and says what was built.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
./tools/build.sh native win32
echo
echo "Built:"
echo "  build/win32/sorvane.dll   the provider, a 32-bit Windows DLL"
echo "  build/native/libsorvane.a the provider as a native library, for the tests"
