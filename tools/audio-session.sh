#!/usr/bin/env bash
# A private sound device for Wine: a PulseAudio server with one null sink
# ("cap", recorded from "cap.monitor") and a Wine prefix of its own, all kept
# in one folder so that nothing is shared with the user's session. Every
# Windows program the project runs goes through here (in the source
# repository also through tools/audio_session.py, which takes this
# environment): quiet, in its session's prefix, never offering to install
# Mono or Gecko.
#
#   audio-session.sh start DIR        start both servers (creates the prefix once)
#   audio-session.sh stop DIR         stop every process the session started
#   audio-session.sh wine DIR PROGRAM [ARGS...]
#                                     run a Windows program under Wine in the session
#                                     (without a start, as for the unit tests, it has
#                                     no sound device)
#   audio-session.sh record DIR FILE.wav PROGRAM [ARGS...]
#                                     run it so in a started session and record the
#                                     sink into FILE.wav: the program starts once the
#                                     recorder delivers sound, and the recorder stops
#                                     (closing the file) once what the program played
#                                     has reached it; exits with the program's status
#   audio-session.sh run DIR CMD...   run CMD with the session's environment
#   audio-session.sh env DIR          print the environment, for `source <(...)`
#
# The null sink runs in real time, so a program plays through it as through a
# sound card. DIR is the only folder a session writes to, besides the
# template below: the script runs from a read-only copy.
#
# Each session has a prefix, and so a Wine server, of its own: stopping one
# session ends only its own programs. The prefixes are made from one template
# prefix, made once per installed Wine in the folder SORVANE_WINE_TEMPLATE
# names (by default the user's cache, ~/.cache/sorvane/wine-template): the
# libraries that are most of a prefix's 590 MB are hard links to the
# template's, and what Wine writes (the registry, its small files) is each
# prefix's own copy.
set -euo pipefail

usage() { # the comment above
  awk 'NR > 1 && /^#/ { print; next } NR > 1 { exit }' "$0" >&2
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
# A service or CI job may run without HOME: the user's home folder then.
home=${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}
template=${SORVANE_WINE_TEMPLATE:-${XDG_CACHE_HOME:-${home:?no home folder: SORVANE_WINE_TEMPLATE must name the Wine template folder}/.cache}/sorvane/wine-template}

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

# The recording: what parec writes, 16-bit stereo at the sink's rate.
bytes_per_second=$((44100 * 4))

# Waits until FILE holds BYTES, while the recorder PID lives; 1 after
# SECONDS without.
wait_for_size() {
  local file=$1 bytes=$2 pid=$3 seconds=$4 began=$SECONDS
  while [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" -lt "$bytes" ]; do
    kill -0 "$pid" 2>/dev/null || return 1
    [ $((SECONDS - began)) -lt "$seconds" ] || return 1
    sleep 0.02
  done
}

# Ends the recorder as Ctrl-C does, so that it closes its file; killed if it
# has not ended after 10 s.
stop_recorder() {
  local pid=$1
  kill -INT "$pid" 2>/dev/null || true
  for _ in $(seq 500); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.02
  done
  kill -9 "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

record() {
  local out=$1
  shift
  eval "$(session_env)"
  if ! pactl info >/dev/null 2>&1; then
    echo "audio-session: no session runs in $dir (audio-session.sh start $dir first)" >&2
    exit 1
  fi
  # The prefix and the Wine server first, so that the program starts at once.
  serve 10
  rm -f "$out"
  parec -d cap.monitor --format=s16le --channels=2 --rate=44100 --file-format=wav \
    --latency-msec=20 "$out" </dev/null >/dev/null 2>>"$dir/logs/parec.log" &
  local recorder=$!
  # Ready once the sink's silence reaches the file: a fifth of a second past
  # the header. A recorder still connecting records nothing of what plays.
  if ! wait_for_size "$out" $((44 + bytes_per_second / 5)) "$recorder" 10; then
    stop_recorder "$recorder"
    echo "audio-session: the recorder delivered nothing within 10 s; see $dir/logs/parec.log" >&2
    exit 1
  fi
  local status=0
  wine "$@" || status=$?
  # What the program played is in the sink; the recording holds its end
  # once 0.4 s more has reached the file, however slowly the machine runs.
  local size
  size=$(stat -c %s "$out")
  if ! wait_for_size "$out" $((size + bytes_per_second * 2 / 5)) "$recorder" 10; then
    stop_recorder "$recorder"
    echo "audio-session: the recorder stopped before the program's end reached it" >&2
    exit 1
  fi
  stop_recorder "$recorder"
  exit "$status"
}

case "$command" in
  start) start ;;
  record)
    [ $# -ge 2 ] || usage
    record "$@"
    ;;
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
