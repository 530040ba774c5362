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
#
# Each session has a prefix, and so a Wine server, of its own: stopping one
# session ends only its own programs. The prefixes are made from one template
# (build/wine-template, made once): the libraries that are most of a prefix's
# 590 MB are hard links to the template's, and what Wine writes (the
# registry, its small files) is each prefix's own copy.
set -euo pipefail

usage() {
  sed -n '2,26p' "$0" >&2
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

# The folder of the prefix's Wine server under the temporary directory,
# named for the prefix's device and inode; the server leaves it behind.
server_folders() {
  [ -d "$WINEPREFIX" ] || return 0
  local name
  name=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
  find "${TMPDIR:-/tmp}" "/tmp/.wine-$(id -u)" -maxdepth 2 -name "$name" -type d \
    -user "$(id -u)" 2>/dev/null || true
}

stop() {
  eval "$(session_env)"
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  server_folders | while read -r folder; do
    [ -e "$folder/socket" ] || rm -rf "$folder"
  done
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
template=$(cd "$(dirname "$0")/.." && pwd)/build/wine-template

# The template prefix, made by Wine once for the Wine that is installed.
make_template() {
  local stamp
  stamp=$(wine --version)
  mkdir -p "$template"
  (
    flock 8
    if [ "$(cat "$template/stamp" 2>/dev/null)" != "$stamp" ]; then
      rm -rf "$template/prefix" "$template/stamp"
      WINEPREFIX="$template/prefix" wineboot >>"$template/wineboot.log" 2>&1 </dev/null 8>&- || true
      WINEPREFIX="$template/prefix" wineserver -w 8>&- || true
      echo "$stamp" >"$template/stamp"
    fi
  ) 8>"$template/lock"
}

# The session's prefix from the template, unless it was made from this one.
link_prefix() {
  make_template
  if cmp -s "$template/stamp" "$WINEPREFIX/.template" 2>/dev/null; then
    return
  fi
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  (
    cd "$template/prefix"
    find . -type d -print0 | (cd "$WINEPREFIX" && xargs -0 mkdir -p)
    find . \( -type l -o -type f \( -name '*.reg' -o -size -64k \) \) -print0 |
      xargs -0 -r cp -a --parents -t "$WINEPREFIX"
    # Another file system cannot link: the libraries are copied there.
    find . -type f ! -name '*.reg' ! -size -64k -print0 >"$dir/logs/libraries"
    xargs -0 -r cp -l --parents -t "$WINEPREFIX" <"$dir/logs/libraries" 2>/dev/null ||
      xargs -0 -r cp -a --parents -t "$WINEPREFIX" <"$dir/logs/libraries"
    rm -f "$dir/logs/libraries"
  )
  cp "$template/stamp" "$WINEPREFIX/.template"
}

serve() {
  local linger=$1
  mkdir -p "$dir/logs"
  # (The lock is not handed on: the server would hold it while it lives.)
  (
    flock 9
    link_prefix 9>&-
    if wineserver -p"$linger" >>"$dir/logs/wineserver.log" 2>&1 </dev/null 9>&-; then
      wineboot >>"$dir/logs/wineboot.log" 2>&1 </dev/null 9>&- || true
    fi
  ) 9>"$dir/logs/server.lock"
}

start() {
  stop # a session left over from an interrupted run
  eval "$(session_env)"
  mkdir -p "$dir/runtime" "$dir/logs" "$dir/home"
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
