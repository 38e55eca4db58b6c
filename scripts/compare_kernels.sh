#!/usr/bin/env bash
# Builds the program a second time with every fast path off (plain shift
# scan, one thread) and checks that both programs write the same bytes (the
# console with its durations masked, shift.lst, every registered frame, the
# composite) on simulated captures: translation only, a rotation range,
# fractional block shifts, and the subpixel stage. The fast program runs once
# for each form of its kernels (QUORVANEL_SIMD; a form the processor lacks
# falls back to its default), in two passes, and once more with the chain
# alone (QUORVANEL_PASSES=chain). Called by scripts/test.sh after the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

cmake -S . -B build-plain -DCMAKE_BUILD_TYPE=Release -DQUORVANEL_PLAIN_KERNELS=ON -DQUORVANEL_TESTS=OFF \
  -DQUORVANEL_BENCH=OFF -DQUORVANEL_SANITIZE=OFF >/dev/null
cmake --build build-plain -j "$(nproc)" --target quorvanel >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

compare() {
  local label=$1 extra=$2; shift 2
  mkdir -p "$work/$label"
  build/simulate_capture --out "$work/$label" "$@" >/dev/null
  sed -i "/^Quitter:/i $extra" "$work/$label/script.txt"
  for kind in plain scalar sse2 avx2 avx512 chain; do
    mkdir -p "$work/$label/$kind"
    cp "$work/$label"/*.bmp "$work/$label/script.txt" "$work/$label/$kind/"
    program="$root/build/quorvanel"
    [ "$kind" = plain ] && program="$root/build-plain/quorvanel"
    # "chain": the default target with every candidate's chain run (no integer pass).
    passes=two
    [ "$kind" = chain ] && passes=chain
    (cd "$work/$label/$kind" && QUORVANEL_SIMD=$kind QUORVANEL_PASSES=$passes "$program" script.txt </dev/null |
      sed -E "s/(Temps total de calcul pour l'image: |Temps pour l'ensemble du calcul: |\(Temps Phase1 : )[0-9]+/\1#/" >console.txt)
    [ "$kind" = plain ] && continue
    if diff -r "$work/$label/$kind" "$work/$label/plain" >/dev/null; then
      echo "fast ($kind) and plain kernels agree: $label ($(ls "$work/$label/$kind" | wc -l) files)"
    else
      echo "fast ($kind) and plain kernels DIFFER: $label"
      diff -r "$work/$label/$kind" "$work/$label/plain" | head -5
      return 1
    fi
  done
}

compare translation "Compositage: stack.bmp" --source data/moon-photo.bmp --size 320x240 --frames 4 --max-shift 20 \
  --seeing 1 --blur 0.5,1.2 --noise 2 --range 24 --seed 11
compare rotation "Bloc: 24, 8, 2, 1" --source data/saturn.bmp --size 640x480 --frames 3 --max-angle 2 --max-shift 8 \
  --noise 1 --range 10 --seed 12
compare subpixel-blocks "Bloc: 32, 6, 2, 0.5" --source data/moon-photo.bmp --size 320x240 --frames 2 --max-shift 5 \
  --seeing 2 --noise 1 --range 8 --seed 13
compare souspixel "Souspixel:" --source data/moon-photo.bmp --size 320x240 --frames 3 --subpixel --max-shift 8 \
  --blur 0.7,1.2 --noise 2 --range 10 --seed 14
compare souspixel-turned "Souspixel:" --source data/saturn.bmp --size 320x240 --frames 2 --subpixel --max-shift 6 \
  --max-angle 2 --blur 0.7,1.2 --noise 2 --range 8 --seed 15
