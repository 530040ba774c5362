#!/usr/bin/env bash
# Runs a 32-bit Windows program under Wine in the project's private prefix,
# quietly and without offering to install Mono or Gecko.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX="${WINEPREFIX:-$here/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH=win32
mkdir -p "$WINEPREFIX"
exec wine "$@"
