#!/usr/bin/env bash
# The demo: installs what is missing, builds the 32-bit Windows target, and
# plays the player's built-in scene (a buzz circling the listener, a beep
# looping on the left, a chirp on the right that ends and reports its end)
# through Wine's DirectSound into a private PulseAudio null sink. The sink is
# recorded into out/demo.wav; out/demo.png shows the spectrogram of both
# channels and out/demo-levels.png their levels over time. Every process it
# starts is stopped again.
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
recorder=

finish() {
  if [ -n "$recorder" ]; then
    kill -INT "$recorder" 2>/dev/null || true
    wait "$recorder" 2>/dev/null || true
  fi
  ./tools/audio-session.sh stop "$session"
}
trap finish EXIT

echo "Starting a private PulseAudio server and Wine prefix in $session ..."
./tools/audio-session.sh start "$session"
eval "$(./tools/audio-session.sh env "$session")"

rm -f "$wav"
parec -d cap.monitor --format=s16le --channels=2 --rate=44100 --file-format=wav \
  --latency-msec=20 "$wav" &
recorder=$!
# The recorder takes a moment to connect: wait for the sink's silence to arrive.
for _ in $(seq 500); do
  [ -f "$wav" ] && [ "$(stat -c %s "$wav")" -gt 35324 ] && break
  sleep 0.02
done

echo "Playing the demo scene ..."
status=0
wine build/win32/player.exe --demo >out/demo.txt 2>"$session/logs/player.err" || status=$?
sed 's/^/  /' out/demo.txt
grep -v '^wine:' "$session/logs/player.err" >&2 || true
sleep 0.5
kill -INT "$recorder"
wait "$recorder" || true
recorder=

if [ "$status" -ne 0 ]; then
  echo "The player failed (exit status $status)." >&2
  exit "$status"
fi

sox "$wav" -n rate 8k spectrogram -x 1200 -Y 640 -z 70 \
  -t "Sorvane demo: a buzz circling the listener, a beep on the left, a chirp on the right" \
  -c "left channel above, right channel below" -o "$png"
python3 tools/plot-levels.py "$wav" "$levels" "Sorvane demo: level of each channel"

echo
echo "Recorded: $wav ($(soxi -D "$wav" | cut -d. -f1) s, 44100 Hz 16-bit stereo)"
echo "Pictures: $png (spectrogram of both channels)"
echo "          $levels (each channel's level: as the buzz circles, each channel"
echo "          dips in turn, when the buzz is on the other side)"
echo "Player's report: out/demo.txt"
