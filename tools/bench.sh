#!/usr/bin/env bash
# The benchmarks, with their figures and goals (docs/performance.md). First,
# the figures the machine's load cannot move: instructions and cache lines
# per voice-tick of the streaming tick against its call floor, on the fakes
# under valgrind (tools/tick_counts.py); BENCH_COUNTS_ONLY=1 stops after them.
# Then, with the figures and goals at the end:
#  1. the suite over the provider on the fake host and a lean fake
#     DirectSound, native release build (preset bench);
#  2. under Wine, in one process on the stand-in host's timer thread
#     (floors_in_place): the provider streaming 1, 8, 16, 32 and 64 voices at
#     22050 and 44100 Hz against the call floor (only the calls streaming
#     requires, with the provider's own copy, and the position service's
#     wakes), a game's own streamer (the same DirectSound calls without the
#     host's lock, with the C runtime's memcpy) and the memcpy floor, taking
#     turns; BENCH_SERIES series (default 7) of FLOOR_PHASE_MS each (default
#     2000); the load average before and after these runs beside them;
#  3. two entries against the DirectSound calls they make; then 64 streaming
#     voices for 10 s through the provider on the stand-in host, against the
#     same 64 sounds played from static buffers through DirectSound alone, and
#     once more from 32 KiB looping static buffers (the provider's buffer
#     size). BENCH_RUNS runs of each (default 7), interleaved.
# Arguments go to the suite, e.g. --benchmark_filter=tick.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
runs=${BENCH_RUNS:-7}
series=${BENCH_SERIES:-7}
phase_ms=${FLOOR_PHASE_MS:-2000}
SCENE_SECONDS=10
./tools/install-deps.sh

echo "== Instructions and cache lines per voice-tick, on the fakes under valgrind"
./tools/build.sh --target tick_counts bench >/dev/null
python3 tools/tick_counts.py build/bench/tests/bench/tick_counts | tee build/bench/counts.txt ||
  echo "WARNING: the counts above are not to be trusted"
[ "${BENCH_COUNTS_ONLY:-0}" = 1 ] && exit 0

echo
echo "== 1. streaming service and entries, on the fakes"
./tools/build.sh --target provider_bench bench >/dev/null
build/bench/tests/bench/provider_bench --benchmark_color=false "$@" | tee build/bench/suite.txt
suite_summary=$(sed -n '/^Summary, medians/,$p' build/bench/suite.txt)

echo
echo "== 2. the whole voice path under Wine"
./tools/build.sh win32 >/dev/null
reference=build/win32/reference_player.exe
provider=build/win32/whole_path_player.exe
entries=build/win32/entries_in_place.exe
floors=build/win32/floors_in_place.exe
if [ ! -f "$provider" ] || [ ! -f build/win32/vyr32.dll ]; then
  echo "not run: this tree has no stand-in host (build/win32/vyr32.dll) or no $provider"
  echo
  echo "$suite_summary"
  exit 0
fi

# The 1-minute load average, and whether it is above half the processors.
load_now() { cut -d' ' -f1 /proc/loadavg; }
processors=$(nproc)
load_before=$(load_now)

run=$root/build/bench/whole-path
session=$root/build/bench/audio
rm -rf "$run"
mkdir -p "$run"
# A private PulseAudio null sink, which plays in real time into nothing, and
# a private Wine prefix; stopped again however this script ends.
trap './tools/audio-session.sh stop "$session" >/dev/null 2>&1 || true' EXIT
./tools/audio-session.sh start "$session"

# One run: the program's own figures (CPU while the sounds play) on one line
# of its output, the whole process's from /usr/bin/time.
play() {
  local name=$1 i=$2
  shift 2
  /usr/bin/time -f "%U %S" -o "$run/$name.$i.time" ./tools/audio-session.sh wine "$session" \
    "$@" >"$run/$name.$i.out" 2>"$run/$name.$i.err"
  local cpu total voices
  cpu=$(grep -o 'cpu_ms=[0-9.]*' "$run/$name.$i.out" | cut -d= -f2 || true)
  if [ -z "$cpu" ]; then
    echo "$name failed in run $i; see $run/$name.$i.err" >&2
    exit 1
  fi
  total=$(awk '{ printf "%.0f", ($1 + $2) * 1000 }' "$run/$name.$i.time")
  voices=$(grep -o 'ended=[0-9]*\|playing_at_end=[0-9]*' "$run/$name.$i.out" || true)
  echo "$name $i $cpu $total" >>"$run/figures"
  printf '  run %d %-9s CPU while playing %6.0f ms, whole process %6d ms  (%s)\n' \
    "$i" "$name" "$cpu" "$total" "$voices"
}

# The provider against its floors: each rate in its own process, the other
# first in every other series.
for i in $(seq "$series"); do
  rates="22050 44100"
  [ $((i % 2)) -eq 0 ] && rates="44100 22050"
  for rate in $rates; do
    ./tools/audio-session.sh wine "$session" "$floors" 1 "$phase_ms" "$rate" sorvane.dll \
      >"$run/floors.$rate.$i.out" 2>"$run/floors.$rate.$i.err" || {
      echo "floors_in_place at $rate Hz failed in series $i; see $run/floors.$rate.$i.err" >&2
      exit 1
    }
    sed "s/series=1/series=$i/" "$run/floors.$rate.$i.out" | grep '^floors ' >>"$run/floors"
  done
  echo "  series $i of $series: floors at both rates"
done
for i in $(seq "$runs"); do
  ./tools/audio-session.sh wine "$session" "$entries" >"$run/entries.$i.out" 2>"$run/entries.$i.err" || {
    echo "entries_in_place failed in run $i; see $run/entries.$i.err" >&2
    exit 1
  }
  grep '^entries Y3D' "$run/entries.$i.out" >>"$run/entries"
done

programs=(provider reference ring)
for i in $(seq "$runs"); do
  # A different one goes first in each run, so that drift in the machine's
  # load falls on all alike.
  for k in 0 1 2; do
    case ${programs[$(((i + k) % 3))]} in
      provider) play provider "$i" "$provider" ;;
      reference) play reference "$i" "$reference" ;;
      ring) play ring "$i" "$reference" "$SCENE_SECONDS" ring ;;
    esac
  done
done

# The floors' lines: per rate and voice count, the median of each series'
# own ratio (so that a change of load between series cancels), with the
# lowest and highest; goal 0 is none.
floors_ratio() {
  awk -v what="$1" -v top="$2" -v bottom="$3" -v rate="$4" -v voices="$5" -v goal="${6:-0}" '
    function field(name,   i, kv) {
      for (i = 2; i <= NF; i++) { split($i, kv, "="); if (kv[1] == name) return kv[2] }
      return -1
    }
    field("rate") == rate && field("voices") == voices && field(bottom) > 0 {
      r[++n] = field(top) / field(bottom)
    }
    END {
      if (n == 0) { printf "%s: not measured\n", what; exit }
      for (i = 2; i <= n; i++) for (j = i; j > 1 && r[j - 1] > r[j]; j--) { x = r[j]; r[j] = r[j - 1]; r[j - 1] = x }
      m = (n % 2) ? r[(n + 1) / 2] : (r[n / 2] + r[n / 2 + 1]) / 2
      printf "%-52s %6.3f  (%.3f to %.3f, %d series)", what, m, r[1], r[n], n
      if (goal > 0) printf "  goal <= %.2f: %s", goal, (m <= goal) ? "met" : "MISSED"
      printf "\n" }' "$run/floors"
}
floors_figure() {
  awk -v name="$1" -v rate="$2" -v voices="$3" '
    function field(key,   i, kv) {
      for (i = 2; i <= NF; i++) { split($i, kv, "="); if (kv[1] == key) return kv[2] }
      return -1
    }
    field("rate") == rate && field("voices") == voices { v[++n] = field(name) + 0 }
    END {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { x = v[j]; v[j] = v[j - 1]; v[j - 1] = x }
      printf "%.2f (%.2f to %.2f)", (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2, v[1], v[n] }' "$run/floors"
}
entries_summary() {
  awk -v entry="$1" '
    function med(a, n,   i, j, x) {
      for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { x = a[j]; a[j] = a[j - 1]; a[j - 1] = x }
      return (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    $2 == entry {
      n++
      for (i = 1; i <= NF; i++) {
        split($i, kv, "=")
        if (kv[1] == "bare_ns") b[n] = kv[2]
        if (kv[1] == "lock_ns") l[n] = kv[2]
        if (kv[1] == "mutex_ns") m[n] = kv[2]
        if (kv[1] == "entry_ns") e[n] = kv[2]
        if (kv[1] == "floor_ratio") r[n] = kv[2] + 0
      }
    }
    END {
      if (n == 0) { printf "  %s: no runs\n", entry; exit }
      mr = med(r, n); lo = r[1]; hi = r[n]
      printf "  %-26s %5.0f %8.0f %8.0f %6.0f ns  %5.3f (runs %.3f to %.3f)  goal <= 1.02: %s\n", entry, med(b, n), med(l, n), med(m, n), med(e, n), mr, lo, hi, (mr <= 1.02) ? "met" : "MISSED"
    }' "$run/entries"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
med_of() { awk -v who="$1" -v col="$2" '$1 == who { print $col }' "$run/figures" | median; }
# Each run's own ratio, so that a change of the machine's load between runs
# cancels: the median, with the lowest and highest.
paired() {
  awk -v what="$1" -v top="$2" -v bottom="$3" -v goal="${4:-0}" '
    $1 == top { t[$2] = $3 } $1 == bottom { b[$2] = $3 }
    END {
      n = 0
      for (i in t) if (i in b && b[i] > 0) r[++n] = t[i] / b[i]
      for (i = 2; i <= n; i++) for (j = i; j > 1 && r[j - 1] > r[j]; j--) { x = r[j]; r[j] = r[j - 1]; r[j - 1] = x }
      m = (n % 2) ? r[(n + 1) / 2] : (r[n / 2] + r[n / 2 + 1]) / 2
      printf "%-46s %7.3f  (runs %.3f to %.3f)", what, m, r[1], r[n]
      if (goal > 0) printf "  goal <= %.2f: %s", goal, (m <= goal) ? "met" : "MISSED"
      printf "\n" }' "$run/figures"
}
ratio() {
  awk -v what="$1" -v p="$2" -v r="$3" -v goal="${4:-0}" 'BEGIN {
    printf "%-46s %7.3f  (%.0f ms against %.0f ms)", what, p / r, p, r
    if (goal > 0) printf "  goal <= %.2f: %s", goal, (p / r <= goal) ? "met" : "MISSED"
    printf "\n" }'
}

load_after=$(load_now)
echo
echo "Load average (1 minute) before the runs under Wine $load_before, after $load_after, on $processors processors"
awk -v a="$load_before" -v b="$load_after" -v n="$processors" 'BEGIN {
  if (a > n / 2 || b > n / 2)
    printf "WARNING: the load was above half the processors (%g): no time ratio below can judge a goal\n", n / 2 }'
echo "Streaming under Wine, provider against its floors, medians of $series series of $phase_ms ms:"
for rate in 22050 44100; do
  for voices in 1 8 16 32 64; do
    goal=0
    case $voices in 1) goal=1.10 ;; 8) goal=1.10 ;; 64) goal=1.03 ;; esac
    floors_ratio "$(printf '%5d Hz %2d voices: provider / call floor' "$rate" "$voices")" provider call_floor "$rate" "$voices" "$goal"
    goal=0
    [ "$voices" -eq 64 ] && goal=1.0
    floors_ratio "$(printf "%5d Hz %2d voices: provider / game's streamer" "$rate" "$voices")" provider game "$rate" "$voices" "$goal"
  done
done
echo "  the figures, us per voice-second, median (lowest to highest):"
for rate in 22050 44100; do
  for voices in 1 8 16 32 64; do
    printf '  %5d Hz %2d voices: provider %s, call floor %s, game %s, memcpy %s\n' "$rate" "$voices" \
      "$(floors_figure provider "$rate" "$voices")" "$(floors_figure call_floor "$rate" "$voices")" \
      "$(floors_figure game "$rate" "$voices")" "$(floors_figure memcpy "$rate" "$voices")"
  done
done
echo
echo "$suite_summary"
echo
echo "Entries under Wine against their honest floor (the call in the bracket under the host mutex), medians of $runs runs of rounds:"
echo "                             bare  +g.lock +h.mutex  entry     entry / floor"
entries_summary Y3D_set_3D_position
entries_summary Y3D_set_3D_sample_volume
echo
echo "Whole voice path under Wine, process CPU, medians of $runs runs each:"
paired "CPU while playing, provider / DirectSound" provider reference 1.05
paired "  the same, against 32 KiB looping buffers" provider ring
ratio "  medians: provider / DirectSound" "$(med_of provider 3)" "$(med_of reference 3)"
ratio "whole process, provider / DirectSound" "$(med_of provider 4)" "$(med_of reference 4)"
