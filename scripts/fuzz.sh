#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a fixed
# time (seconds, default 60), two at a time. Inputs that crash, hang or blow
# the memory limit land in build-fuzz/findings/<target>/: copy each one into
# fuzz/regressions/<corpus>/ so that the tests replay it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

for p in clang libclang-rt-14-dev; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="${missing:-} $p"
done
if [ -n "${missing:-}" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing >/dev/null
fi

CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANEL_FUZZ=ON \
  -DQUORVANEL_TESTS=OFF -DQUORVANEL_BENCH=OFF -DQUORVANEL_SANITIZE=OFF >/dev/null
cmake --build build-fuzz -j "$(nproc)" --target fuzz_bmpReader fuzz_serReader fuzz_aviReader fuzz_scriptReader fuzz_registration

run_target() {
  local target=$1 corpus=$2
  local work=build-fuzz/corpus/$corpus findings=build-fuzz/findings/$target
  mkdir -p "$work" "$findings"
  cp -n fuzz/corpus/"$corpus"/* "$work"/ 2>/dev/null || true
  build-fuzz/fuzz/fuzz_"$target" "$work" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings"/ -print_final_stats=1 >build-fuzz/"$target".log 2>&1 || true
  echo "== $target: $(grep -E 'stat::number_of_executed_units' build-fuzz/"$target".log | awk '{print $2}') executions," \
       "$(ls "$findings" | wc -l) finding(s)"
}

run_target bmpReader bmp &
run_target scriptReader script &
wait
run_target serReader ser &
run_target registration registration
wait
run_target aviReader avi
