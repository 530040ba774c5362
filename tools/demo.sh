#!/usr/bin/env bash
# The demo: installs what is missing, builds the 32-bit Windows target, and
# plays the player's built-in scene (a buzz circling the listener, a beep
# looping on the left, a chirp on the right that ends and reports its end)
# through Wine's DirectSound into a private PulseAudio null sink, recorded by
# player/play.py --output into out/demo.wav, whose time 0 is the scene's.
# out/demo.png shows the level and spectrogram of each channel and a map of
# the scene seen from above (play.py --plot), out/demo-levels.png the levels
# alone, both with each voice's start, end report, loop passes and end
# marked on the time axis. Every process it starts is stopped again.
#
# On a machine with a sound card the player plays aloud by itself:
#   wine build/win32/player.exe --demo
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/install-deps.sh
./tools/build.sh win32

session=build/demo
mkdir -p out
wav=out/demo.wav
png=out/demo.png
levels=out/demo-levels.png
report=out/demo.txt

trap './tools/audio-session.sh stop "$session"' EXIT
echo "Starting a private PulseAudio server and Wine prefix in $session ..."
./tools/audio-session.sh start "$session"

echo "Playing the demo scene ..."
status=0
python3 player/play.py --session "$session" --output "$wav" --plot "$png" --demo >"$report" ||
  status=$?
sed 's/^/  /' "$report"
if [ "$status" -ne 0 ]; then
  echo "The player failed (exit status $status)." >&2
  exit "$status"
fi

# Debian's Python, which has matplotlib (tools/install-deps.sh).
/usr/bin/python3 player/plot.py "$wav" "$report" "$levels" --levels-only \
  --title "Sorvane demo: level of each channel"

echo
echo "Recorded: $wav ($(soxi -D "$wav" | cut -d. -f1) s, 44100 Hz 16-bit stereo, from the scene's time 0)"
echo "Pictures: $png (the level and spectrogram of each channel, and the scene"
echo "          seen from above: the listener, the buzz's circle, the beep and the chirp)"
echo "          $levels (each channel's level: as the buzz circles, each channel"
echo "          dips in turn, when the buzz is on the other side)"
echo "          Both mark each voice's start (solid), end report (dotted), end by the"
echo "          player (dashed) and loop passes (short, at the top) in the voice's colour."
echo "Player's report: $report"
