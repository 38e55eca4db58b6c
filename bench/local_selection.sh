#!/bin/sh
# Stacks a simulated capture with patchy seeing by global and by local
# selection, with and without a stacked reference, and the peer stacker at
# the same percentages when it is installed; prints how close each stack is
# to the noise-free scene (bench/stack_quality.py) and its whole-process time.
#
#   bench/local_selection.sh BUILD_DIR WORK_DIR [PICTURE] [FRAMES]
#
# Needs the Debian packages python3-numpy, python3-scipy and python3-opencv;
# the peer comes from the Debian package planetary-system-stacker.
set -eu
build=$(cd "$1" && pwd)
work=$2
picture=$(realpath "${3:-data/moon-photo.bmp}")
frames=${4:-100}
here=$(cd "$(dirname "$0")" && pwd)
measure="/usr/bin/python3 $here/stack_quality.py"
mkdir -p "$work"
"$build/simulate_capture" --source "$picture" --out "$work" --size 320x240 --frames "$frames" --max-shift 8 \
    --subpixel --blur 0.4,2.6 --patchy waves --seeing 1.5 --noise 5 --range 14 --seed 5
cd "$work"

seconds() { # command... : runs it, prints its wall time in seconds
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "$start $end" | awk '{ printf "%.1f", $2 - $1 }'
}

printf '%-34s %8s %8s %8s\n' "stack" "psnr_dB" "dog" "seconds"
for percent in 25 50 100; do
    for kind in global local global+ref local+ref; do
        case $kind in
            global) lines="Selection: $percent" ;;
            local) lines="SelectionLocale: $percent" ;;
            global+ref) lines="Selection: $percent
ReferenceComposee: 10" ;;
            local+ref) lines="SelectionLocale: $percent
ReferenceComposee: 10" ;;
        esac
        cat > run.txt <<SCRIPT
Sourcesbmp: frame, r, 1, $frames
Translation: 14
Souspixel:
Bloc: 32, 12, 3, 1
Resultats: Non
$lines
Compositage16: stack-$kind-$percent
Quitter:
SCRIPT
        time=$(seconds "$build/quorvanel" run.txt)
        set -- $($measure reference.bmp "stack-$kind-$percent.tif")
        printf '%-34s %8s %8s %8s\n' "quorvanel $kind $percent %" "$2" "$4" "$time"
    done
    if command -v PlanetarySystemStacker >/dev/null; then
        rm -rf png && mkdir png
        /usr/bin/python3 -c "
import cv2
for n in range(1, $frames + 1):
    cv2.imwrite('png/f%05d.png' % n, cv2.imread('frame%d.bmp' % n))"
        time=$(seconds PlanetarySystemStacker png -s "$percent" --out_format png)
        set -- $($measure reference.bmp png_pss.png)
        printf '%-34s %8s %8s %8s\n' "peer $percent %" "$2" "$4" "$time"
    fi
done
