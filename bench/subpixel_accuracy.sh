#!/usr/bin/env bash
# Accuracy of the global shift with and without Souspixel on simulated 640x480
# captures with fractional shifts: the error of shift.lst against the
# simulator's ground truth, per axis, mean and largest. Needs a build in
# build/ (scripts/test.sh makes one). Seeing moves parts of a frame by
# itself, so with seeing the truth of the whole frame's shift is only
# approximate.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {
  local label=$1 picture=$2; shift 2
  rm -rf "${work:?}"/* && build/simulate_capture --source "data/$picture" --out "$work" --size 640x480 --frames 20 \
    --subpixel --max-shift 10 --range 12 "$@" >/dev/null
  tail -n +2 "$work"/truth.txt | awk '{print $2, $3}' >"$work"/want.txt
  for mode in whole-pixel subpixel; do
    if [ $mode = subpixel ]; then sed 's/^Quitter:/Souspixel:\nQuitter:/' "$work"/script.txt >"$work"/run.txt
    else cp "$work"/script.txt "$work"/run.txt; fi
    (cd "$work" && "$root"/build/quorvanel run.txt </dev/null >console.txt)
    awk '{print -$1, $2}' "$work"/shift.lst | paste -d' ' - "$work"/want.txt | awk -v label="$label, $mode" \
      '{x=$1-$3; y=$2-$4; if(x<0)x=-x; if(y<0)y=-y; sx+=x; sy+=y; if(x>mx)mx=x; if(y>my)my=y; n++}
       END {printf "%-58s x mean %.3f max %.3f   y mean %.3f max %.3f px\n", label, sx/n, mx, sy/n, my}'
  done
}

measure "Saturn, blur 0.7-1.4, noise 2" saturn.bmp --blur 0.7,1.4 --noise 2 --seed 7
measure "Moon, blur 0.7-1.4, noise 3" moon-photo.bmp --blur 0.7,1.4 --noise 3 --seed 9
measure "Saturn, blur 0.7-1.4, noise 6" saturn.bmp --blur 0.7,1.4 --noise 6 --seed 10
measure "Saturn turned up to 3 deg, blur, noise 2" saturn.bmp --blur 0.7,1.4 --noise 2 --max-angle 3 --seed 11
measure "Moon, seeing 1.5 px, blur, noise 4" moon-photo.bmp --seeing 1.5 --blur 0.7,1.4 --noise 4 --seed 12
