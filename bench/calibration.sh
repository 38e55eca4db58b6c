#!/bin/sh
# Stacks simulated captures whose camera adds vignetting, four dust shadows,
# 300 hot pixels and an offset with glow (simulate_capture --defects), raw,
# with the camera's dark and flat videos (Noir, Plu), and with the
# noise-free masters (16-bit FITS); beside them the same capture without the
# defects, the most any calibration can reach; for mono, RGB and Bayer
# captures of 8 and 12 bits, a Bayer capture under each rule of Dematricage
# (Mosaique: the colours taken from the mosaic sites). Prints how close each
# stack is to the clean scene (bench/stack_quality.py) and what the masters
# gained.
#
#   bench/calibration.sh BUILD_DIR WORK_DIR [PICTURE] [FRAMES]
#
# Needs the Debian packages python3-numpy, python3-scipy and python3-opencv.
set -eu
build=$(cd "$1" && pwd)
work=$2
picture=$(realpath "${3:-data/moon-photo.bmp}")
frames=${4:-40}
here=$(cd "$(dirname "$0")" && pwd)
measure="/usr/bin/python3 $here/stack_quality.py"
mkdir -p "$work"
work=$(cd "$work" && pwd)

printf '%-22s %8s %12s %12s %10s %8s\n' "capture" "raw_dB" "Noir+Plu_dB" "exact_dB" "clean_dB" "gain_dB"
for kind in mono:8 mono:12 rgb:8 rggb:8 rggb:12; do
    colour=${kind%%:*}
    depth=${kind##*:}
    dir="$work/$colour-$depth"
    mkdir -p "$dir/clean"
    "$build/simulate_capture" --source "$picture" --out "$dir" --size 320x240 --frames "$frames" --max-shift 10 \
        --subpixel --blur 0.4,1.2 --noise 3 --range 12 --seed 11 --ser "$colour" --ser-depth "$depth" --defects \
        --calibration-frames 32 >/dev/null
    "$build/simulate_capture" --source "$picture" --out "$dir/clean" --size 320x240 --frames "$frames" --max-shift 10 \
        --subpixel --blur 0.4,1.2 --noise 3 --range 12 --seed 11 --ser "$colour" --ser-depth "$depth" >/dev/null
    cp "$dir/clean/reference.bmp" "$dir/clean/scene.bmp"
    rules=-
    [ "$colour" = rggb ] && rules="Bilineaire Gradient Mosaique"
    for rule in $rules; do
        demosaic=""
        [ "$rule" != - ] && demosaic="Dematricage: $rule
"
        stack() { # name, extra lines
            printf 'Referenceser: reference.ser, 1\nSourceser: capture.ser, r, 1, %s\nTranslation: 12\nSouspixel:\nResultats: Non\n%s%sCompositage16: %s\nQuitter:\n' \
                "$frames" "$demosaic" "$2" "$1" > "$1.txt"
            "$build/quorvanel" "$1.txt" > "$1.log" 2>&1
            set -- $($measure scene.bmp "$1.tif")
            echo "$2"
        }
        cd "$dir/clean"
        clean=$(stack "clean$rule" "")
        cd "$dir"
        raw=$(stack "raw$rule" "")
        masters=$(stack "masters$rule" "Noir: dark.ser
Plu: flat.ser
")
        exact=$(stack "exact$rule" "Noir: dark.fit
Plu: flat.fit
")
        gain=$(echo "$raw $masters" | awk '{ printf "%.1f", $2 - $1 }')
        name="$colour $depth bits"
        [ "$rule" != - ] && name="$name $rule"
        printf '%-22s %8s %12s %12s %10s %8s\n' "$name" "$raw" "$masters" "$exact" "$clean" "$gain"
    done
    cd "$work"
done
