#!/usr/bin/env bash
# Whole runs of the program against its plain form on simulated captures:
# the plain kernels (QUORVANEL_SIMD=plain), the fast kernels with the chain
# alone (QUORVANEL_PASSES=chain) and the fast kernels in two passes (the
# default), run in turn ROUNDS times so that a busy machine slows them
# alike. Prints, per capture and form, the median wall-clock time and
# processor time (user + system) of a run, their ratios to the plain form,
# and the peak resident memory; and checks that every form wrote the plain
# form's bytes.
#
#   bench/versus_plain.sh [rounds [work folder]]
#
# Needs build/quorvanel and build/simulate_capture and /usr/bin/time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
rounds=${1:-3}
work=${2:-$(mktemp -d)}
mkdir -p "$work"
[ -x /usr/bin/time ] || { echo "versus_plain.sh: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }

# capture LABEL FRAMES EXTRA-LINE SIMULATOR-OPTIONS...
capture() {
  local label=$1 frames=$2 extra=$3; shift 3
  local folder="$work/$label"
  rm -rf "$folder"
  mkdir -p "$folder"
  build/simulate_capture --out "$folder" --frames "$frames" "$@" >/dev/null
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
  local simd="" passes=two
  case $form in
    plain) simd=plain ;;
    chain) passes=chain ;;
  esac
  unset QUORVANEL_SIMD
  (cd "$dir" && QUORVANEL_SIMD=$simd QUORVANEL_PASSES=$passes /usr/bin/time -v -o "$work/time.txt" \
    "$root/build/quorvanel" script.txt </dev/null |
    sed -E "s/(Temps total de calcul pour l'image: |Temps pour l'ensemble du calcul: |\(Temps Phase1 : )[0-9]+/\1#/" >console.txt)
  awk -F': ' '/Elapsed/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; w = s}
              /User time/ {u = $2} /System time/ {y = $2} /Maximum resident/ {r = $2}
              END {print w, u + y, r}' "$work/time.txt" >>"$work/$label.$form.runs"
}

median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

report() {
  local label=$1
  local plainWall plainCpu
  plainWall=$(awk '{print $1}' "$work/$label.plain.runs" | median)
  plainCpu=$(awk '{print $2}' "$work/$label.plain.runs" | median)
  for form in plain chain two-pass; do
    local wall cpu rss
    wall=$(awk '{print $1}' "$work/$label.$form.runs" | median)
    cpu=$(awk '{print $2}' "$work/$label.$form.runs" | median)
    rss=$(awk '{print $3}' "$work/$label.$form.runs" | sort -n | tail -1)
    awk -v l="$label" -v f="$form" -v w="$wall" -v c="$cpu" -v pw="$plainWall" -v pc="$plainCpu" -v r="$rss" 'BEGIN {
      printf "%-26s %-9s %8.2f s %8.2f s cpu %7.1fx wall %7.1fx cpu %8.1f MB\n", l, f, w, c, pw / w, pc / c, r / 1024 }'
    if [ "$form" != plain ] && ! diff -r "$work/$label/$form" "$work/$label/plain" >/dev/null; then
      echo "$label: the $form form wrote other bytes than the plain form"
      exit 1
    fi
  done
}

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
    for form in plain chain two-pass; do run "$label" "$form"; done
  done
done
echo "capture                    form       wall       processor     ratios to plain      peak memory"
for label in $labels; do report "$label"; done
