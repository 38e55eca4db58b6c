#!/usr/bin/env bash
# Whole runs of the program against its plain forms on simulated captures:
# the program built with every fast path off (QUORVANEL_PLAIN_KERNELS=ON, one
# thread, in build-plain/ as scripts/compare_kernels.sh builds it), the plain
# kernels of the normal program (QUORVANEL_SIMD=plain), the fast kernels with
# the chain alone (QUORVANEL_PASSES=chain) and the fast kernels in two passes
# (the default), run in turn ROUNDS times so that a busy machine slows them
# alike. Prints, per capture and form, the median wall-clock time and
# processor time (user + system) of a run, their ratios to the plain build
# and to the plain kernels, and the peak resident memory; and checks that
# every form wrote the plain build's bytes.
#
#   bench/versus_plain.sh [rounds [work folder [frame factor]]]
#
# The frame factor (default 1) multiplies every capture's number of frames,
# for longer runs (4 keeps the 640x480 translation under 257 frames, where
# the composite's sums still fit in 16 bits). An empty work folder argument
# means a fresh temporary folder.
#
# With VERSUS_OTHER set to another build of the program (an older one, say),
# that program runs too, in two passes, as the form "other".
#
# Needs build/quorvanel and build/simulate_capture and /usr/bin/time; builds
# build-plain/quorvanel when needed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-3}
work=${2:-$(mktemp -d)}
factor=${3:-1}
mkdir -p "$work"
cmake -S . -B build-plain -DCMAKE_BUILD_TYPE=Release -DQUORVANEL_PLAIN_KERNELS=ON -DQUORVANEL_TESTS=OFF \
  -DQUORVANEL_BENCH=OFF -DQUORVANEL_SANITIZE=OFF >/dev/null
cmake --build build-plain -j "$(nproc)" --target quorvanel >/dev/null
[ -x /usr/bin/time ] || { echo "versus_plain.sh: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }

# capture LABEL FRAMES EXTRA-LINE SIMULATOR-OPTIONS...
capture() {
  local label=$1 frames=$2 extra=$3; shift 3
  local folder="$work/$label"
  rm -rf "$folder"
  mkdir -p "$folder"
  build/simulate_capture --out "$folder" --frames $((frames * factor)) "$@" >/dev/null
  sed -i "/^Quitter:/i Compositage: stack.bmp" "$folder/script.txt"
  [ -n "$extra" ] && sed -i "/^Quitter:/i $extra" "$folder/script.txt"
  return 0
}

# run LABEL FORM: one run in a fresh copy; appends "wall cpu rss" to a list.
run() {
  local label=$1 form=$2
  local folder="$work/$label" dir="$work/$label/$form"
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$folder"/*.bmp "$folder/script.txt" "$dir/"
  local simd="" passes=two program="$root/build/quorvanel"
  case $form in
    plain-build) program="$root/build-plain/quorvanel" ;;
    other) program=$VERSUS_OTHER ;;
    plain) simd=plain ;;
    chain) passes=chain ;;
  esac
  unset QUORVANEL_SIMD
  (cd "$dir" && QUORVANEL_SIMD=$simd QUORVANEL_PASSES=$passes /usr/bin/time -v -o "$work/time.txt" \
    "$program" script.txt </dev/null |
    sed -E "s/(Temps total de calcul pour l'image: |Temps pour l'ensemble du calcul: |\(Temps Phase1 : )[0-9]+/\1#/" >console.txt)
  awk -F': ' '/Elapsed/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; w = s}
              /User time/ {u = $2} /System time/ {y = $2} /Maximum resident/ {r = $2}
              END {print w, u + y, r}' "$work/time.txt" >>"$work/$label.$form.runs"
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

report() {
  local label=$1
  local buildWall buildCpu plainWall plainCpu
  buildWall=$(awk '{print $1}' "$work/$label.plain-build.runs" | median)
  buildCpu=$(awk '{print $2}' "$work/$label.plain-build.runs" | median)
  plainWall=$(awk '{print $1}' "$work/$label.plain.runs" | median)
  plainCpu=$(awk '{print $2}' "$work/$label.plain.runs" | median)
  for form in $forms; do
    local wall cpu rss
    wall=$(awk '{print $1}' "$work/$label.$form.runs" | median)
    cpu=$(awk '{print $2}' "$work/$label.$form.runs" | median)
    rss=$(awk '{print $3}' "$work/$label.$form.runs" | sort -n | tail -1)
    awk -v l="$label" -v f="$form" -v w="$wall" -v c="$cpu" -v bw="$buildWall" -v bc="$buildCpu" -v pw="$plainWall" \
      -v pc="$plainCpu" -v r="$rss" 'BEGIN {
      printf "%-22s %-11s %6.2f s %6.2f s cpu %6.1fx %6.1fx   %6.1fx %6.1fx %7.1f MB\n", l, f, w, c, bw / w, bc / c,
        pw / w, pc / c, r / 1024 }'
    if [ "$form" != plain-build ] && ! diff -r "$work/$label/$form" "$work/$label/plain-build" >/dev/null; then
      echo "$label: the $form form wrote other bytes than the plain build"
      exit 1
    fi
  done
}

forms="plain-build plain chain two-pass${VERSUS_OTHER:+ other}"
capture translation-640 60 "" --source data/moon-photo.bmp --size 640x480 --max-shift 20 --noise 2 --range 32 --seed 21
capture translation-320 60 "" --source data/moon-photo.bmp --size 320x240 --max-shift 10 --noise 2 --range 16 --seed 22
capture rotation-640 6 "" --source data/saturn.bmp --size 640x480 --max-angle 4 --max-shift 8 --noise 1 --range 12 \
  --seed 23
capture blocks-640 6 "Bloc: 32, 12, 4, 1" --source data/moon-photo.bmp --size 640x480 --max-shift 8 --seeing 2 \
  --noise 1 --range 12 --seed 24
capture rotation-blocks-320 6 "Bloc: 32, 12, 4, 1" --source data/saturn.bmp --size 320x240 --max-angle 4 \
  --max-shift 6 --seeing 1 --noise 1 --range 12 --seed 25
labels="translation-640 translation-320 rotation-640 blocks-640 rotation-blocks-320"
for label in $labels; do rm -f "$work/$label".*.runs; done
for ((round = 1; round <= rounds; round++)); do
  for label in $labels; do
    for form in $forms; do run "$label" "$form"; done
  done
done
echo "                                                     ratios to the plain  ratios to the plain"
echo "                                                     build (wall, cpu)    kernels (wall, cpu)"
echo "capture                form          wall  processor                                      peak memory"
for label in $labels; do report "$label"; done
