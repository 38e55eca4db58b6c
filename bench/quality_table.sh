#!/bin/sh
# The quality table: two simulated captures with patchy seeing, stacked by
# local selection at 25, 50 and 100 % (with a stacked reference, Souspixel
# and the block warp), by the peer stacker when it is installed, and the
# ceiling the frames hold (the same frames rendered again without any
# displacement, each pixel stacked from its truly sharpest frames). For every
# stack: its distance to the noise-free scene (bench/stack_quality.py), its
# sharpness, and the whole process's processor time (user + system) and
# wall time.
#
#   bench/quality_table.sh BUILD_DIR WORK_DIR [planet|moon|both] [EXTRA_LINE...]
#
# planet: data/saturn.bmp, 640x480, 120 frames, 8-bit RGB BMP frames;
# moon:   data/moon-photo.bmp, 480x360, 150 frames, 12-bit mono SER, local
#         seeing of about 3 px at most in a typical frame (--seeing 2).
# Each EXTRA_LINE is added to Quorvanel's script (an Interpolation line, say).
# BLOC and REFERENCE replace its Bloc and ReferenceComposee lines (by default
# "Bloc: 32, 12, 3, 1" and "ReferenceComposee: 6").
# The frames take the picture's content through its cubic B-spline
# (simulate_capture --render bspline): with RENDER=bilinear they take it by
# the bilinear rule, which blurs every frame by a fraction of a pixel that
# the ceiling's still frames never see (WORK_DIR/KIND-bilinear).
# QUORVANEL=path runs another build of the program on the same captures;
# STACKS (default "ceiling quorvanel peer") says which rows to make and
# PERCENTS (default "25 50 100") at which percentages. The captures are kept
# in WORK_DIR and made only once.
#
# Needs the Debian packages python3-numpy, python3-scipy and python3-opencv;
# the peer comes from the Debian package planetary-system-stacker.
set -eu
build=$(cd "$1" && pwd)
work=$2
which=${3:-both}
shift 2
[ $# -gt 0 ] && shift
program=${QUORVANEL:-$build/quorvanel}
here=$(cd "$(dirname "$0")" && pwd)
data=$(cd "$here/../data" && pwd)
measure="/usr/bin/python3 $here/stack_quality.py"
mkdir -p "$work"
work=$(cd "$work" && pwd)

# The extra script lines, one a line.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
: > "$scratch/extra.txt"
for line in "$@"; do echo "$line" >> "$scratch/extra.txt"; done

# Runs a command, its output thrown away; sets cpu (user + sys) and wall in seconds.
timed() {
    /usr/bin/time -f "%U %S %e" -o "$scratch/time.txt" "$@" >/dev/null 2>&1 || true
    cpu=$(awk '{ printf "%.1f", $1 + $2 }' "$scratch/time.txt")
    wall=$(awk '{ printf "%.1f", $3 }' "$scratch/time.txt")
}

wants() { # row kind: whether STACKS asks for it
    case " ${STACKS:-ceiling quorvanel peer} " in *" $1 "*) return 0 ;; esac
    return 1
}

row() { # name scene stack cpu wall
    set -- "$1" "$2" "$3" "$4" "$5" $($measure "$2" "$3")
    printf '%-28s %8s %8s %8s %8s\n' "$1" "$7" "$9" "$4" "$5"
}

render=${RENDER:-bspline}
suffix=$([ "$render" = bspline ] || echo "-$render")

capture() { # kind
    dir="$work/$1$suffix"
    [ -f "$dir/ceiling-100.tif" ] && return
    mkdir -p "$dir"
    if [ "$1" = planet ]; then
        "$build/simulate_capture" --source "$data/saturn.bmp" --out "$dir" --size 640x480 --frames 120 \
            --max-shift 8 --subpixel --blur 0.4,2.6 --patchy waves --seeing 1.5 --noise 5 --range 14 --seed 5 \
            --ceiling 25,50,100 --seeing-field --render "$render"
    else
        "$build/simulate_capture" --source "$data/moon-photo.bmp" --out "$dir" --size 480x360 --frames 150 \
            --max-shift 8 --subpixel --blur 0.4,2.6 --patchy waves --seeing 2 --noise 3 --range 14 --seed 7 \
            --ser mono --ser-depth 12 --ceiling 25,50,100 --seeing-field --render "$render"
    fi
}

table() { # kind
    kind=$1
    dir="$work/$kind$suffix"
    capture "$kind"
    cd "$dir"
    if [ "$kind" = planet ]; then
        frames=120
        sources="Sourcesbmp: frame, r, 1, $frames"
        mode=Planet
    else
        frames=150
        sources="Sourceser: capture.ser, r, 1, $frames"
        mode=Surface
    fi
    printf '\n%s\n%-28s %8s %8s %8s %8s\n' "$kind" "stack" "psnr_dB" "dog" "cpu_s" "wall_s"
    for percent in ${PERCENTS:-25 50 100}; do
        if wants ceiling; then
            row "ceiling $percent %" reference.bmp "ceiling-$percent.tif" - -
        fi
        if wants quorvanel; then
        {
            echo "$sources"
            echo "Translation: 14"
            echo "Souspixel:"
            echo "${BLOC:-Bloc: 32, 12, 3, 1}"
            echo "Resultats: Non"
            echo "SelectionLocale: $percent"
            echo "${REFERENCE:-ReferenceComposee: 6}"
            cat "$scratch/extra.txt"
            echo "Compositage16: stack-$percent"
            echo "Quitter:"
        } > run.txt
        rm -f "stack-$percent.tif" "stack-$percent.fit"
        timed "$program" run.txt
        row "quorvanel $percent %" reference.bmp "stack-$percent.tif" "$cpu" "$wall"
        fi
        if wants peer && command -v PlanetarySystemStacker >/dev/null; then
            if [ "$kind" = planet ]; then
                if [ ! -d png ]; then
                    mkdir png
                    /usr/bin/python3 -c "
import cv2
for n in range(1, $frames + 1):
    cv2.imwrite('png/f%05d.png' % n, cv2.imread('frame%d.bmp' % n))"
                fi
                input=png
                output=png_pss.png
            else
                input=capture.ser
                output=capture_pss.png
            fi
            rm -f "$output"
            timed PlanetarySystemStacker "$input" -m "$mode" -s "$percent" --out_format png
            row "peer $percent %" reference.bmp "$output" "$cpu" "$wall"
        fi
    done
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
case $which in
    planet | moon) table "$which" ;;
    *) table planet; table moon ;;
esac
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
