#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the whole
# suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
# Installs any missing Debian package it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ make pkg-config libgtest-dev libbenchmark-dev libcfitsio-dev fitsverify libstb-dev
          libtiff-dev python3-astropy python3-html5lib chromium python3-pil python3-opencv)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

jobs=$(nproc)

echo "== Release build and tests"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DQUORVANEL_TESTS=ON -DQUORVANEL_BENCH=ON -DQUORVANEL_SANITIZE=OFF >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs"

echo "== Sanitizer build and tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANEL_SANITIZE=ON -DQUORVANEL_TESTS=ON -DQUORVANEL_BENCH=OFF >/dev/null
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-sanitize --output-on-failure --no-tests=error -j "$jobs"

echo "== The same bytes from the fast and the plain kernels"
bash scripts/compare_kernels.sh

echo "== The demo's report opens in a real browser"
bash scripts/demo.sh >/dev/null
bash scripts/render-report.sh build/demo-run/rapport.html build/demo-run/rapport.png

echo "== Install rule, packages and a build without the test packages"
bash scripts/check-packaging.sh

echo "== The Windows program under Wine gives the Linux program's bytes"
bash scripts/test-windows.sh
