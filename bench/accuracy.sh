#!/usr/bin/env bash
# A larger accuracy run than the tests: 20 full-size frames of Saturn turned by
# up to 3 degrees and shifted by up to 10 pixels, registered with a resolution
# of 0.1 degree, with and without seeing. Prints the angle errors against the
# simulator's ground truth. Needs a build in build/ (scripts/test.sh makes one).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

measure() {
  local label=$1; shift
  rm -rf "${work:?}"/* && build/simulate_capture --source data/saturn.bmp --out "$work" --size 640x480 --frames 20 \
    --max-angle 3 --max-shift 10 --range 12 --seed 5 "$@"
  (cd "$work" && "$root"/build/quorvanel script.txt </dev/null >console.txt)
  grep -a theta "$work"/console.txt | sed 's/theta=//' | awk '{print $1}' >"$work"/got.txt
  tail -n +2 "$work"/truth.txt | awk '{print $4}' >"$work"/want.txt
  paste "$work"/got.txt "$work"/want.txt | awk -v label="$label" \
    '{e=$1-$2; if(e<0)e=-e; s+=e; if(e>m)m=e; n++} END {printf "%-32s frames %d  mean error %.3f deg  max %.3f deg\n", label, n, s/n, m}'
}

measure "sharp frames"
measure "blur 0.5-1.5, noise 2" --blur 0.5,1.5 --noise 2
measure "seeing 1.5 px, blur, noise 2" --seeing 1.5 --blur 0.5,1.5 --noise 2
