#!/usr/bin/env bash
# The demo: installs what is missing, builds the 32-bit Windows target, and
# plays the player's built-in scene (a buzz circling the listener, a beep
# looping on the left, a chirp on the right that ends and reports its end)
# through Wine's DirectSound into a private PulseAudio null sink, recorded by
# player/play.py --output into out/demo.wav, whose time 0 is the scene's.
# out/demo.png shows the spectrogram of both channels and out/demo-levels.png
# their levels over time, both with each voice's start and end report marked
# on the time axis. Every process it starts is stopped again.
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
python3 player/play.py --session "$session" --output "$wav" --demo >"$report" || status=$?
sed 's/^/  /' "$report"
if [ "$status" -ne 0 ]; then
  echo "The player failed (exit status $status)." >&2
  exit "$status"
fi

# One spectrogram per channel, each a panel of its own with its frequencies.
for channel in 1 2; do
  sox "$wav" -n remix "$channel" rate 8k spectrogram -r -x 1200 -y 257 -z 70 \
    -o "$session/spectrogram-$channel.png"
done
python3 tools/plot-levels.py "$wav" "$png" \
  "Sorvane demo: spectrogram of each channel, 0 to 4 kHz" --report "$report" \
  --spectrogram "$session/spectrogram-1.png" --spectrogram "$session/spectrogram-2.png" \
  --top-hz 4000
python3 tools/plot-levels.py "$wav" "$levels" "Sorvane demo: level of each channel" \
  --report "$report"

echo
echo "Recorded: $wav ($(soxi -D "$wav" | cut -d. -f1) s, 44100 Hz 16-bit stereo, from the scene's time 0)"
echo "Pictures: $png (spectrogram of each channel, 0 to 4 kHz: left above, right below)"
echo "          $levels (each channel's level: as the buzz circles, each channel"
echo "          dips in turn, when the buzz is on the other side)"
echo "          Both mark each voice's start (green), end report (red) and end by"
echo "          the player (grey) with its number."
echo "Player's report: $report"
