#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a fixed
# time (seconds, default 60), two at a time. Inputs that crash, hang or blow
# the memory limit land in build-fuzz/findings/<target>/: copy each one into
# fuzz/regressions/<corpus>/ so that the tests replay it from then on.
# A target that stops with an error counts as a finding even when it wrote no
# input (its log, build-fuzz/<target>.log, says why); the exit status is 1
# when any target had a finding.
#
# QUORVANEL_FUZZ_BIN names a folder of fuzz_<target> programs to run in place
# of building them, and QUORVANEL_FUZZ_OUT the folder for the corpora, the
# findings and the logs (default build-fuzz).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
out=${QUORVANEL_FUZZ_OUT:-build-fuzz}
bin=${QUORVANEL_FUZZ_BIN:-}
# Absolute: the script target changes folder to run the whole program, and a
# relative -artifact_prefix would put its crashing inputs there.
case $out in /*) ;; *) out=$root/$out ;; esac

if [ -z "$bin" ]; then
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
  cmake --build build-fuzz -j "$(nproc)" --target fuzz_bmpReader fuzz_serReader fuzz_aviReader fuzz_scriptReader fuzz_registration fuzz_frameFiles
  bin=$root/build-fuzz/fuzz
fi

# Runs one target; prints its executions, coverage and findings, and returns
# 1 when it had a finding.
run_target() {
  local target=$1 corpus=$2
  local work=$out/corpus/$corpus findings=$out/findings/$target log=$out/$target.log
  mkdir -p "$work" "$findings"
  cp -n fuzz/corpus/"$corpus"/* "$work"/ 2>/dev/null || true
  local before status=0 pid
  before=$(ls "$findings" | wc -l)
  "$bin"/fuzz_"$target" "$work" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$findings"/ -print_final_stats=1 >"$log" 2>&1 &
  pid=$!
  wait "$pid" || status=$?
  # The target's scratch files, which a crash leaves behind.
  rm -rf /dev/shm/quorvanel-fuzz-"$pid" /dev/shm/quorvanel-fuzz-"$pid"-jobs \
    /tmp/quorvanel-fuzz-"$pid" /tmp/quorvanel-fuzz-"$pid"-jobs
  local found=$(($(ls "$findings" | wc -l) - before))
  if [ "$found" -eq 0 ] && { [ "$status" -ne 0 ] || grep -q '^SUMMARY: ' "$log"; }; then
    found=1
  fi
  local executions coverage
  executions=$(grep -E 'stat::number_of_executed_units' "$log" | awk '{print $2}' || true)
  coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1 || true)
  echo "== $target: ${executions:-?} executions, ${coverage:-no coverage line}, $found finding(s)"
  [ "$found" -eq 0 ]
}

failed=0
run_target bmpReader bmp & first=$!
run_target scriptReader script & second=$!
wait "$first" || failed=1
wait "$second" || failed=1
run_target serReader ser & first=$!
run_target registration registration & second=$!
wait "$first" || failed=1
wait "$second" || failed=1
run_target aviReader avi & first=$!
run_target frameFiles frames & second=$!
wait "$first" || failed=1
wait "$second" || failed=1
exit "$failed"
