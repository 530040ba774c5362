#!/usr/bin/env bash
# The soak under Wine: tools/soak.sh [seconds] (default 60). Builds the win32
# preset, starts a private audio session (PulseAudio null sink and a Wine
# prefix of its own) and runs build/win32/soak.exe through the stand-in host.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
./tools/build.sh win32
session=build/soak-session
trap './tools/audio-session.sh stop "$session"' EXIT
./tools/audio-session.sh start "$session"
status=0
(cd build/win32 && ../../tools/audio-session.sh wine "../../$session" \
  soak.exe "$seconds" sorvane.dll >"../../$session/soak.log" 2>&1) || status=$?
cat "$session/soak.log"
exit "$status"
