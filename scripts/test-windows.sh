#!/usr/bin/env bash
# Runs the Windows program under Wine beside the Linux program on the same
# captures and checks that they agree: every BMP and FITS file byte for byte,
# the console and shift.lst line for line once the Windows line ends (CR LF)
# are made plain and the durations masked, and the same exit status. Also
# checks that the Windows text really ends its lines with CR LF, and that
# paths with backslashes and a drive letter work.
# Needs the Linux build (build/) first; builds the Windows one itself.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

if ! command -v wine >/dev/null 2>&1; then
  echo "Installing Wine"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq wine wine64 >/dev/null
fi
bash scripts/build-windows.sh >/dev/null

work=$(mktemp -d)
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1 || true

linux="$root/build/quorvanel"
windows="$root/build-windows/quorvanel.exe"
failures=0

mask() {
  sed -E "s/(Temps total de calcul pour l'image: |Temps pour l'ensemble du calcul: |\(Temps Phase1 : )[0-9]+/\1#/"
}

# run LABEL DIR: runs both programs on copies of DIR (script.txt and its
# files) and compares what they leave.
run() {
  local label=$1 source=$2
  for kind in linux windows; do
    rm -rf "$work/$label/$kind"
    mkdir -p "$work/$label/$kind"
    cp -r "$source"/. "$work/$label/$kind/"
    local status=0
    if [ "$kind" = linux ]; then
      (cd "$work/$label/$kind" && "$linux" script.txt </dev/null >console.raw 2>/dev/null) || status=$?
    else
      (cd "$work/$label/$kind" && wine "$windows" script.txt </dev/null >console.raw 2>/dev/null) || status=$?
    fi
    echo "$status" >"$work/$label/$kind/status"
  done
  local l="$work/$label/linux" w="$work/$label/windows" ok=1
  # Text: the Windows lines end in CR LF, and say the same once made plain.
  for text in console.raw shift.lst; do
    [ -f "$l/$text" ] || continue
    if [ -s "$w/$text" ] && grep -q -v $'\r$' "$w/$text"; then
      echo "  $text: a Windows line does not end in CR LF"; ok=0
    fi
    tr -d '\r' <"$w/$text" >"$w/$text.plain"
    cp "$l/$text" "$l/$text.plain"
    rm "$w/$text" "$l/$text"
  done
  mask <"$l/console.raw.plain" >"$l/console.txt"; rm "$l/console.raw.plain"
  mask <"$w/console.raw.plain" >"$w/console.txt"; rm "$w/console.raw.plain"
  if ! diff -r "$l" "$w" >"$work/$label.diff"; then
    echo "  outputs differ:"; head -8 "$work/$label.diff"; ok=0
  fi
  if [ "$ok" = 1 ]; then
    echo "Linux and Windows programs agree: $label (exit status $(cat "$l/status"), $(ls "$l" | wc -l) files)"
  else
    echo "Linux and Windows programs DIFFER: $label"
    failures=$((failures + 1))
  fi
}

capture() {
  local dir=$1 extra=$2; shift 2
  mkdir -p "$dir"
  "$root/build/simulate_capture" --out "$dir" "$@" >/dev/null
  [ -n "$extra" ] && sed -i "/^Quitter:/i $extra" "$dir/script.txt"
  return 0
}

capture "$work/in/translation" "Compositage: stack.bmp" --source data/moon-photo.bmp --size 320x240 --frames 3 \
  --max-shift 12 --seeing 1 --noise 2 --range 16 --seed 21
run translation-composite "$work/in/translation"

# Subpixel registration of turned frames: cubic sampling, cosine and sine.
capture "$work/in/subpixel" "Souspixel:\nCompositage: stack.bmp" --source data/saturn.bmp --size 320x240 --frames 3 \
  --subpixel --max-shift 6 --max-angle 2 --range 8 --seed 26
sed -i 's/^Angle:.*/Angle: -3, 3, 0.5/' "$work/in/subpixel/script.txt"
run subpixel "$work/in/subpixel"
# Unturned, the cubic resampling runs in vector lanes where the processor has AVX2.
capture "$work/in/subpixel-unturned" "Souspixel:\nCompositage: stack.bmp" --source data/moon-photo.bmp --size 320x240 \
  --frames 3 --subpixel --max-shift 6 --range 8 --seed 27
run subpixel-unturned "$work/in/subpixel-unturned"

# The demo without its report: the page holds the date and the durations.
mkdir -p "$work/in/demo"
cp "$root"/data/demo/* "$work/in/demo/"
sed -i '/^Rapport:/d' "$work/in/demo/script.txt"
run rotation-blocks-composite "$work/in/demo"

capture "$work/in/fatal" "" --source data/saturn.bmp --size 160x120 --frames 1 --range 4 --seed 22
sed -i 's/^Reference:.*/Reference: absent.bmp/' "$work/in/fatal/script.txt"
run fatal-stop "$work/in/fatal"

capture "$work/in/failed" "Compositage: taken/stack.bmp" --source data/saturn.bmp --size 160x120 --frames 2 \
  --range 4 --seed 23
sed -i 's/^\(Sourcesbmp: [^,]*\), [^,]*,/\1, taken\/reg,/' "$work/in/failed/script.txt"
# The folder exists, so the checks before loading let the run start, but some
# output names in it are folders: those writes fail while the run goes on.
for name in reg1.bmp stackR.fit stackV.fit stackB.fit stack.bmp; do mkdir -p "$work/in/failed/taken/$name"; done
run failed-outputs "$work/in/failed"
# An output folder that does not exist stops both programs before anything is loaded.
capture "$work/in/nofolder" "Compositage: missing/stack.bmp" --source data/saturn.bmp --size 160x120 --frames 1 \
  --range 4 --seed 25
run missing-folder "$work/in/nofolder"

# Windows paths: the same capture named through backslashes and through a
# drive letter gives the same files as the Linux program with slashes.
paths="$work/in/paths"
capture "$paths" "" --source data/moon-photo.bmp --size 160x120 --frames 2 --max-shift 4 --range 6 --seed 24
mkdir -p "$paths/frames" "$paths/out"
mv "$paths"/frame*.bmp "$paths/frames/"
cp "$paths/script.txt" "$paths/script.linux"
sed -i -E 's#^Sourcesbmp: ([^,]*), ([^,]*),#Sourcesbmp: frames/\1, out/\2,#' "$paths/script.linux"
cp "$paths/script.linux" "$paths/script.txt"
mkdir -p "$work/paths-linux" "$work/paths-windows"
cp -r "$paths"/. "$work/paths-linux/"
cp -r "$paths"/. "$work/paths-windows/"
drive=$(winepath -w "$work/paths-windows" 2>/dev/null)
sed -i -E "s#^Reference: (.*)#Reference: ${drive//\\/\\\\}\\\\\1#; s#frames/#frames\\\\#; s#out/#out\\\\#" \
  "$work/paths-windows/script.txt"
(cd "$work/paths-linux" && "$linux" script.txt </dev/null >/dev/null 2>&1)
(cd "$work/paths-windows" && wine "$windows" script.txt </dev/null >/dev/null 2>&1)
tr -d '\r' <"$work/paths-windows/shift.lst" >"$work/paths-windows/shift.plain"
if grep -q '\\' "$work/paths-windows/script.txt" && grep -q ':\\' "$work/paths-windows/script.txt" &&
   [ -n "$(ls "$work/paths-windows/out")" ] &&
   diff -r "$work/paths-linux/out" "$work/paths-windows/out" >/dev/null &&
   diff "$work/paths-linux/shift.lst" "$work/paths-windows/shift.plain" >/dev/null; then
  echo "Linux and Windows programs agree: backslashes and a drive letter ($(ls "$work/paths-windows/out" | wc -l) frames)"
else
  echo "Linux and Windows programs DIFFER: backslashes and a drive letter"
  failures=$((failures + 1))
fi

# The zip as a user gets it: unzipped, the program started with no argument
# (a double-click) runs its sample script on the capture beside it.
zip=$(ls "$root"/build-windows/quorvanel-*-windows-x86_64.zip)
mkdir -p "$work/unzipped"
(cd "$work/unzipped" && unzip -q "$zip")
folder=$(ls -d "$work"/unzipped/quorvanel-*)
if (cd "$folder" && wine ./quorvanel.exe </dev/null >console.raw 2>/dev/null) &&
   [ -f "$folder/composite.bmp" ] && [ -f "$folder/registered6.bmp" ]; then
  echo "Windows zip: the sample runs from the unzipped folder"
else
  echo "Windows zip: the sample does NOT run from the unzipped folder"
  failures=$((failures + 1))
fi

if [ "$failures" -gt 0 ]; then
  echo "Windows program: $failures comparison(s) failed"
  exit 1
fi
