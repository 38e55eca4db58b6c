#!/bin/sh
# The quality path's cost on the workload of a planet with patchy seeing: a
# 120-frame 640x480 8-bit RGB capture of Saturn on black sky, stacked with
# SelectionLocale: 25, ReferenceComposee: 6, Souspixel, Bloc: 32, 12, 3, 1
# and Compositage16. Prints the processor time (user + system of the whole
# process), wall time and peak memory of Quorvanel (and of another build
# with QUORVANEL_BASELINE=path/to/quorvanel) and of the peer stacker when it
# is installed (PlanetarySystemStacker, 25 %), then, with perf, the share of
# each stage in Quorvanel's processor time.
#
#   bench/quality_path.sh BUILD_DIR WORK_DIR [RUNS]
#
# Needs build/quorvanel and build/simulate_capture; python3-opencv for the
# peer's PNG frames. On a loaded machine take the smallest of a few RUNS.
set -eu
build=$(cd "$1" && pwd)
work=$2
runs=${3:-1}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
work=$(cd "$work" && pwd)
"$build/simulate_capture" --source "$here/../data/saturn.bmp" --out "$work" --size 640x480 --frames 120 \
    --max-shift 8 --subpixel --blur 0.4,2.6 --patchy waves --seeing 1.5 --noise 5 --range 14 --seed 5 >/dev/null
cd "$work"
cat > run.txt <<'SCRIPT'
Sourcesbmp: frame, r, 1, 120
Translation: 14
Souspixel:
Bloc: 32, 12, 3, 1
Resultats: Non
SelectionLocale: 25
ReferenceComposee: 6
Compositage16: stack
Quitter:
SCRIPT

# measure LABEL COMMAND...: the smallest processor time of RUNS runs, its wall time and peak memory.
measure() {
    label=$1
    shift
    best=""
    i=0
    while [ "$i" -lt "$runs" ]; do
        /usr/bin/time -f '%U %S %e %M' -o time.txt "$@" </dev/null >/dev/null 2>&1
        line=$(awk '{ printf "%.2f %.2f %d", $1 + $2, $3, $4 / 1024 }' time.txt)
        if [ -z "$best" ] || [ "$(echo "$line $best" | awk '{ print ($1 < $4) }')" = 1 ]; then best=$line; fi
        i=$((i + 1))
    done
    set -- $best
    printf '%-28s %12s %10s %10s\n' "$label" "$1" "$2" "$3"
}

printf '%-28s %12s %10s %10s\n' "program" "processor_s" "wall_s" "peak_MiB"
measure "quorvanel" "$build/quorvanel" run.txt
if [ -n "${QUORVANEL_BASELINE:-}" ]; then measure "baseline" "$QUORVANEL_BASELINE" run.txt; fi
if command -v PlanetarySystemStacker >/dev/null; then
    rm -rf png && mkdir png
    /usr/bin/python3 -c "
import cv2
for n in range(1, 121):
    cv2.imwrite('png/f%05d.png' % n, cv2.imread('frame%d.bmp' % n))"
    measure "peer, 25 %" PlanetarySystemStacker png -s 25 --out_format png
fi

command -v perf >/dev/null || exit 0
# stages PROGRAM: each stage's share of the program's processor time (inclusive).
stages() {
    perf record -q -o perf.data -F 250 --call-graph dwarf,16384 "$1" run.txt </dev/null >/dev/null 2>&1 || return 0
    total=$(perf report -i perf.data --stdio --sort comm -g none 2>/dev/null | awk '/Samples|Event count/ {print; exit}')
    perf report -i perf.data --stdio --children --sort symbol -g none 2>/dev/null | grep '%' >children.txt
    share() { grep -F "$1" children.txt | head -1 | awk '{ print $1 }'; }
    printf '%-44s %8s\n' "stage (of $(basename "$1"))" "share"
    for entry in "selection pass|qv::runSelectionPass" "stacked reference|qv::stackReference" \
        "frame jobs|qv::runFrameJob" "  global search (scans and subpixel)|qv::findTranslation" \
        "    subpixel refinement|qv::refineGlobalShift" "      phase correlation|qv::phaseCorrelate" \
        "      noise estimates|qv::noiseVariance" "  block stage|qv::warpByBlocks" \
        "  one sampling (prefilter and sampler)|qv::sampleFrameOnce" "    prefilter|qv::prepareKernelPlanes" \
        "  local sharpness of the cells|qv::noteLocalFrame" "local second pass|qv::stackLocally" \
        "page faults|exc_page_fault" "file reads|ksys_read"; do
        printf '%-44s %8s\n' "${entry%%|*}" "$(share "${entry#*|}")"
    done
    rm -f perf.data children.txt
}
stages "$build/quorvanel"
if [ -n "${QUORVANEL_BASELINE:-}" ]; then stages "$QUORVANEL_BASELINE"; fi
