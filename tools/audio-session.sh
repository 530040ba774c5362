#!/usr/bin/env bash
# A private sound device for Wine: a PulseAudio server with one null sink
# ("cap", recorded from "cap.monitor") and a Wine prefix of its own, all kept
# in one folder so that nothing is shared with the user's session. Every
# Windows program the project runs goes through here (or through
# audio_session.py, which takes this environment): quiet, in its session's
# prefix, never offering to install Mono or Gecko.
#
#   audio-session.sh start DIR        start both servers (creates the prefix once)
#   audio-session.sh stop DIR         stop every process the session started
#   audio-session.sh wine DIR PROGRAM [ARGS...]
#                                     run a Windows program under Wine in the session
#                                     (without a start, as for the unit tests, it has
#                                     no sound device)
#   audio-session.sh run DIR CMD...   run CMD with the session's environment
#   audio-session.sh env DIR          print the environment, for `source <(...)`
#
# The null sink runs in real time, so a program plays through it as through a
# sound card, and `parec --latency-msec=20` records what it played.
set -euo pipefail

usage() {
  sed -n '2,20p' "$0" >&2
  exit 2
}

[ $# -ge 2 ] || usage
command=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
shift 2

session_env() {
  cat <<EOF
export XDG_RUNTIME_DIR="$dir/runtime"
export PULSE_SERVER="unix:$dir/runtime/pulse/native"
export PULSE_SINK=cap
export WINEPREFIX="$dir/prefix"
export WINEARCH=win32
export WINEDEBUG="\${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
EOF
}

pulse_pid() {
  local file="$dir/runtime/pulse/pid"
  [ -f "$file" ] && cat "$file" || true
}

stop() {
  eval "$(session_env)"
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  local pid
  pid=$(pulse_pid)
  # A pid file that outlived its server may name some other process by now.
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null &&
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q pulseaudio; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  rm -rf "$dir/runtime"
}

# The session's Wine server and Wine's own processes, unless they run yet,
# with their output in the logs: whichever program starts them hands them
# its output, which they then hold open for as long as they live (ctest
# waits for that). The first start makes the prefix, which takes a while.
# Several programs may come at once (ctest -j). LINGER: how long the server
# stays after the last program ends; none, until the session stops.
serve() {
  local linger=$1
  mkdir -p "$dir/logs" "$WINEPREFIX"
  # (The lock is not handed on: the server would hold it while it lives.)
  (
    flock 9
    if wineserver -p"$linger" >>"$dir/logs/wineserver.log" 2>&1 </dev/null 9>&-; then
      wineboot >>"$dir/logs/wineboot.log" 2>&1 </dev/null 9>&- || true
    fi
  ) 9>"$dir/logs/server.lock"
}

start() {
  stop # a session left over from an interrupted run
  eval "$(session_env)"
  mkdir -p "$dir/runtime" "$dir/logs" "$dir/home" "$WINEPREFIX"
  chmod 700 "$dir/runtime"
  # PulseAudio keeps its own state under HOME; give it one of its own.
  HOME="$dir/home" pulseaudio --daemonize=yes --exit-idle-time=-1 --system=no -n \
    --load="module-null-sink sink_name=cap rate=44100 channels=2" \
    --load="module-native-protocol-unix auth-anonymous=1" \
    --log-target="file:$dir/logs/pulseaudio.log" >/dev/null 2>&1
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  if ! pactl info >/dev/null 2>&1; then
    echo "audio-session: PulseAudio did not start; see $dir/logs/pulseaudio.log" >&2
    exit 1
  fi
  pactl set-default-sink cap
  serve ""
}

case "$command" in
  start) start ;;
  stop) stop ;;
  env) session_env ;;
  wine)
    [ $# -ge 1 ] || usage
    eval "$(session_env)"
    serve 10
    exec wine "$@"
    ;;
  run)
    eval "$(session_env)"
    exec "$@"
    ;;
  *) usage ;;
esac
