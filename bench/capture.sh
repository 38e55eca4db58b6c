#!/usr/bin/env bash
# Whole-capture benchmark: the real program on simulated captures of 600
# frames (640x480 and 320x240, translation with a composite), beside the floor
# of only reading and writing the same files (io_floor). Prints frames per
# second (wall clock), the processor time and the peak memory (maximum
# resident set, from /usr/bin/time -v) of each, and then the peak memory of a
# 30000-job script and of 640x480 runs for 1, 2 and 3 threads.
#
#   bench/capture.sh [work folder]
#
# Needs build/quorvanel, build/simulate_capture and build/bench/io_floor
# (cmake --build build --target quorvanel simulate_capture io_floor). The
# frames are 30 simulated ones that the 600 jobs take in turn, each job
# writing a result of its own. QUORVANEL_THREADS, when set, is passed on.
# Wall-clock figures are only meaningful on an otherwise idle machine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=${1:-$(mktemp -d)}
mkdir -p "$work"

for tool in build/quorvanel build/simulate_capture build/bench/io_floor; do
  [ -x "$tool" ] || { echo "capture.sh: $tool is missing; build it first" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "capture.sh: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }

# capture FOLDER SIZE RANGE JOBS: 30 frames and a script of JOBS jobs.
capture() {
  local folder=$1 size=$2 range=$3 jobs=$4
  if [ ! -f "$folder/frame30.bmp" ]; then
    mkdir -p "$folder"
    build/simulate_capture --source data/moon-photo.bmp --out "$folder" --size "$size" --frames 30 \
      --max-shift $((range * 2 / 3)) --noise 2 --range "$range" --seed 7 >/dev/null
  fi
  {
    echo "Reference: reference.bmp"
    for ((i = 1; i <= jobs; i++)); do echo "Source: frame$(( (i - 1) % 30 + 1 )).bmp out/r$i.bmp"; done
    echo "Translation: $range"
    [ "$size" = 320x240 ] && echo "OptiTranslation: 3"
    echo "Compositage: stack.bmp"
    echo "Quitter:"
  } >"$folder/bench.txt"
  rm -rf "$folder/out"
  mkdir -p "$folder/out"
}

# measure LABEL FOLDER COMMAND...: runs it once in FOLDER, prints a row.
measure() {
  local label=$1 folder=$2; shift 2
  local jobs
  jobs=$(grep -c '^Source:' "$folder/bench.txt")
  local status=0
  (cd "$folder" && /usr/bin/time -v "$@" bench.txt >"$work/console.txt" 2>"$work/time.txt") || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$label: exit status $status, the figures below are not a whole run:"
    tail -3 "$work/console.txt"
  fi
  local wall user sys rss
  wall=$(awk -F': ' '/Elapsed/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$work/time.txt")
  user=$(awk -F': ' '/User time/ {print $2}' "$work/time.txt")
  sys=$(awk -F': ' '/System time/ {print $2}' "$work/time.txt")
  rss=$(awk -F': ' '/Maximum resident/ {print $2}' "$work/time.txt")
  awk -v l="$label" -v j="$jobs" -v w="$wall" -v u="$user" -v s="$sys" -v r="$rss" 'BEGIN {
    printf "%-34s %6d jobs %8.2f s %9.1f frames/s %7.2f s cpu %9.1f frames/cpu-s %8.1f MB\n",
           l, j, w, j / (w > 0 ? w : 0.01), u + s, j / (u + s > 0 ? u + s : 0.01), r / 1024 }'
}

echo "== whole captures (wall clock, processor time user + system, peak resident memory)"
for size in 640x480 320x240; do
  range=32
  [ "$size" = 320x240 ] && range=16
  folder="$work/$size"
  capture "$folder" "$size" "$range" 600
  measure "$size read+write floor" "$folder" "$root/build/bench/io_floor"
  measure "$size quorvanel" "$folder" "$root/build/quorvanel"
done

echo "== peak memory by threads (640x480, 600 jobs)"
for threads in 1 2 3; do
  QUORVANEL_THREADS=$threads measure "640x480 QUORVANEL_THREADS=$threads" "$work/640x480" "$root/build/quorvanel"
done

# Tiny frames, so that 30000 results (each job writes its own) stay small.
echo "== peak memory of a 30000-job script (32x24 frames)"
capture "$work/32x24" 32x24 4 30000
measure "32x24 30000 jobs" "$work/32x24" "$root/build/quorvanel"
capture "$work/32x24" 32x24 4 300
measure "32x24 300 jobs" "$work/32x24" "$root/build/quorvanel"
rm -rf "$work/32x24/out"
