#!/usr/bin/env bash
# Accuracy of the global registration on simulated captures: the error of
# each frame's shift (and angle, when angles are searched) against the
# simulator's ground truth, per axis, mean and largest, for the whole-pixel
# search and for Souspixel. Needs a build in build/ (scripts/test.sh makes
# one). QUORVANEL_BASELINE=path/to/another/quorvanel adds its Souspixel rows
# (an older build, say); QUORVANEL_PEER=command adds the rows of a peer that
# reads reference.bmp and frameN.bmp in the capture folder and prints
# "frame deltaX deltaY angle_degrees" lines (bench/ecc_peer.py).
#
# The truth of a frame's shift is its object's shift as a whole (truth.txt's
# last two columns): with seeing the parts of a frame move by themselves, and
# the simulator adds their displacement averaged over the object. Every row
# counts the frames farther than 0.25 px from it, and the Souspixel rows the
# lines that reached the one-pixel bound.
#
# The last rows compare the 16-bit composite of a dim 12-bit capture with the
# mean of its full-depth frames (rms over the centre, percent of full scale).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# error_rows LABEL TABLE: the table's DeltaX, DeltaY and angle against truth.txt.
error_rows() {
  local label=$1 table=$2
  tail -n +2 "$table" | awk -F, '$4 != "" {print $1, $4, $5, $6}' >"$work"/got.txt
  tail -n +2 "$work"/truth.txt | awk '{print $1, $9, $10, $4}' >"$work"/want.txt
  join "$work"/got.txt "$work"/want.txt | awk -v label="$label" -v angles="$angles" '
    {x=$2-$5; y=$3-$6; a=$4-$7; if(x<0)x=-x; if(y<0)y=-y; if(a<0)a=-a;
     sx+=x; sy+=y; sa+=a; if(x>mx)mx=x; if(y>my)my=y; if(a>ma)ma=a; if(x>0.25||y>0.25)far++; n++}
    END {printf "%-50s x %.3f / %.3f  y %.3f / %.3f px", label, sx/n, mx, sy/n, my;
         if (angles) printf "  angle %.3f / %.3f deg", sa/n, ma;
         printf "  (%d frames, %d beyond 0.25 px)\n", n, far+0}'
}

# measure LABEL PICTURE [simulator options]: one capture, every method.
measure() {
  local label=$1 picture=$2; shift 2
  rm -rf "${work:?}"/* && build/simulate_capture --source "data/$picture" --out "$work" "$@" >/dev/null
  angles=$(grep -c '^Angle:' "$work"/script.txt || true)
  local programs=("whole-pixel:$root/build/quorvanel" "Souspixel:$root/build/quorvanel")
  if [ -n "${QUORVANEL_BASELINE:-}" ]; then programs+=("baseline Souspixel:$QUORVANEL_BASELINE"); fi
  for entry in "${programs[@]}"; do
    local mode=${entry%%:*} program=${entry#*:}
    if [ "$mode" = whole-pixel ]; then sed 's/^Quitter:/Tableau: table.csv\nQuitter:/' "$work"/script.txt >"$work"/run.txt
    else sed 's/^Quitter:/Souspixel:\nTableau: table.csv\nQuitter:/' "$work"/script.txt >"$work"/run.txt; fi
    rm -f "$work"/table.csv "$work"/shift.lst
    (cd "$work" && "$program" run.txt </dev/null >console.txt)
    error_rows "$label, $mode" "$work"/table.csv
    if [ "$mode" = Souspixel ]; then
      printf '%-50s %d frames reached the one-pixel bound, %d took the whole-frame estimate\n' "" \
        "$(grep -c "borne d'un pixel atteinte" "$work"/console.txt || true)" "$(grep -c '(retenue)' "$work"/console.txt || true)"
    fi
  done
  if [ -n "${QUORVANEL_PEER:-}" ]; then
    local turned=""; [ "$angles" -gt 0 ] && turned=turned
    (cd "$work" && $QUORVANEL_PEER $turned) | awk 'BEGIN {print "job,source,result,DeltaX,DeltaY,angle"} {print $1 ",,," $2 "," $3 "," $4}' \
      >"$work"/peer.csv
    error_rows "$label, peer" "$work"/peer.csv
  fi
}

measure "Saturn, blur 0.7-1.4, noise 2" saturn.bmp --size 640x480 --frames 20 --subpixel --max-shift 10 --range 12 \
  --blur 0.7,1.4 --noise 2 --seed 7
measure "Moon, blur 0.7-1.4, noise 3" moon-photo.bmp --size 640x480 --frames 20 --subpixel --max-shift 10 --range 12 \
  --blur 0.7,1.4 --noise 3 --seed 9
measure "Moon 640x480 turned up to 4 deg, noise 2" moon-photo.bmp --size 640x480 --frames 20 --subpixel \
  --max-shift 10 --range 12 --max-angle 4 --blur 0.7,1.4 --noise 2 --seed 11
measure "Moon 320x240 turned up to 3 deg, noise 2" moon-photo.bmp --size 320x240 --frames 20 --subpixel \
  --max-shift 8 --range 10 --max-angle 3 --blur 0.7,1.4 --noise 2 --seed 13
measure "Saturn turned up to 3 deg, noise 2" saturn.bmp --size 640x480 --frames 20 --subpixel --max-shift 10 \
  --range 12 --max-angle 3 --blur 0.7,1.4 --noise 2 --seed 11
measure "Saturn, seeing 1.5 px, 8 px shifts, noise 3" saturn.bmp --size 640x480 --frames 40 --subpixel --max-shift 8 \
  --range 12 --seeing 1.5 --blur 0.7,1.4 --noise 3 --seed 21
measure "Moon, seeing 1.5 px, blur, noise 4" moon-photo.bmp --size 640x480 --frames 20 --subpixel --max-shift 10 \
  --range 12 --seeing 1.5 --blur 0.7,1.4 --noise 4 --seed 12

# A dim 12-bit capture (peak about 300 of 4095): its 16-bit composite against
# the mean of its full-depth frames (whole-pixel shifts: the frames lie
# exactly on each other), with and without Souspixel.
rm -rf "${work:?}"/* && build/simulate_capture --source data/moon-photo.bmp --out "$work" --size 320x240 --frames 12 \
  --max-shift 6 --range 8 --noise 1 --gain 0.07 --ser mono --ser-depth 12 --seed 5 >/dev/null
for mode in plain Souspixel; do
  extra=""; [ $mode = Souspixel ] && extra="Souspixel:\n"
  sed "s/^Quitter:/${extra}Compositage16: pile16\nQuitter:/" "$work"/script-ser.txt >"$work"/run.txt
  (cd "$work" && "$root"/build/quorvanel run.txt </dev/null >console.txt)
  python3 - "$work" "$mode" <<'PY'
import struct, sys
work, mode = sys.argv[1], sys.argv[2]
def ser_frames(path):
    data = open(path, 'rb').read()
    w, h, depth, count = struct.unpack_from('<iiii', data, 26)[0], struct.unpack_from('<i', data, 30)[0], \
        struct.unpack_from('<i', data, 34)[0], struct.unpack_from('<i', data, 38)[0]
    n = w * h
    return w, h, depth, [struct.unpack_from('<%dH' % n, data, 178 + 2 * n * k) for k in range(count)]
w, h, depth, frames = ser_frames(work + '/capture.ser')
truth = [l.split() for l in open(work + '/truth.txt') if not l.startswith('#')]
fits = open(work + '/pile16.fit', 'rb').read()[2880:]
plane = struct.unpack_from('>%dh' % (w * h), fits, 0)  # red, bottom row first
levels, squares, count = set(), 0.0, 0
full = (1 << depth) - 1
for y in range(20, h - 20):
    for x in range(20, w - 20):
        got = plane[(h - 1 - y) * w + x] + 32768
        # Frame k's content at (x, y) of the reference lies at (x + dx, y + dy) in the frame.
        total = 0
        for k, t in enumerate(truth):
            dx, dy = int(round(float(t[1]))), int(round(float(t[2])))
            total += frames[k][(y + dy) * w + (x + dx)]
        want = total / len(frames) * 65535 / full
        squares += (got - want) ** 2; count += 1; levels.add(got)
print('%-50s rms %.4f %% of full scale, %d distinct levels' %
      ('12-bit capture, 16-bit composite, ' + mode, 100 * (squares / count) ** 0.5 / 65535, len(levels)))
PY
done
