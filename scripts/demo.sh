#!/usr/bin/env bash
# Builds the program and registers and stacks the sample capture in
# data/demo, in a fresh folder build/demo-run, then says where the results are.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
for p in cmake g++ make libstb-dev; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORVANEL_TESTS=OFF -DQUORVANEL_BENCH=OFF -DQUORVANEL_SANITIZE=OFF >/dev/null
cmake --build build -j "$(nproc)" --target quorvanel >/dev/null

run=build/demo-run
rm -rf "$run"
mkdir -p "$run"
cp data/demo/*.bmp data/demo/script.txt "$run"/
cd "$run"
../quorvanel script.txt </dev/null | tee console.txt
status=${PIPESTATUS[0]}

cat <<MSG

---------------------------------------------------------------------------
The demo ran in $run (exit status $status):
  console log          $run/console.txt
  registered frames    $run/registered1.bmp ... registered6.bmp
  shifts of each frame $run/shift.lst   (-DeltaX DeltaY per frame)
  composite            $run/composite.bmp and the 16-bit planes
                       $run/compositeR.fit, compositeV.fit, compositeB.fit
  report of the run    $run/rapport.html   (open it in a browser: drift, angles,
                       block field, reference and composite side by side)
  what was simulated   data/demo/truth.txt (shift and angle of each frame)
MSG
exit "$status"
