#!/bin/sh
# Demosaicing of a simulated Bayer capture, measured against the noise-free
# colour scene (bench/colour_quality.py: PSNR per colour and colour fringe at
# edges): one frame as the program demosaics it, and the stack of every
# frame, for each rule of the Dematricage command (Mosaique: the colours of
# the stack taken from the frames' mosaic sites).
#
#   bench/demosaic.sh BUILD_DIR WORK_DIR [PICTURE] [FRAMES]
#
# Needs the Debian packages python3-numpy, python3-scipy and python3-opencv.
set -eu
build=$(cd "$1" && pwd)
work=$2
picture=$(realpath "${3:-data/saturn.bmp}")
frames=${4:-40}
here=$(cd "$(dirname "$0")" && pwd)
measure="/usr/bin/python3 $here/colour_quality.py"
mkdir -p "$work"
"$build/simulate_capture" --source "$picture" --out "$work" --size 320x240 --frames "$frames" --max-shift 10 \
    --subpixel --blur 0.3,0.8 --noise 2 --range 12 --seed 3 --ser rggb >/dev/null
cd "$work"
printf '%-28s %8s %8s %8s %8s\n' "picture" "psnr_r" "psnr_g" "psnr_b" "fringe"
for rule in Bilineaire Gradient; do
    printf 'Referenceser: reference.ser, 1\nSourceser: reference.ser, one-%s-, 1, 1\nDematricage: %s\nQuitter:\n' \
        "$rule" "$rule" > "one-$rule.txt"
    "$build/quorvanel" "one-$rule.txt" >/dev/null 2>&1
    set -- $($measure reference.bmp "one-$rule-1.bmp")
    printf '%-28s %8s %8s %8s %8s\n' "one frame, $rule" "$2" "$4" "$6" "$8"
done
for rule in Bilineaire Gradient Mosaique; do
    printf 'Referenceser: reference.ser, 1\nSourceser: capture.ser, r, 1, %s\nTranslation: 12\nSouspixel:\nResultats: Non\nDematricage: %s\nCompositage16: stack-%s\nQuitter:\n' \
        "$frames" "$rule" "$rule" > "stack-$rule.txt"
    "$build/quorvanel" "stack-$rule.txt" >/dev/null 2>&1
    set -- $($measure reference.bmp "stack-$rule.tif")
    printf '%-28s %8s %8s %8s %8s\n' "stack of $frames, $rule" "$2" "$4" "$6" "$8"
done
