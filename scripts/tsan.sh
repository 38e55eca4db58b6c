#!/usr/bin/env bash
# Builds the program and the tests under ThreadSanitizer (build-tsan) and runs
# the tests that put frames, searches and threads side by side: the ordered
# frame pipeline, the end-to-end runs with 1, 2 and 4 threads (the real
# program, built with ThreadSanitizer too, so a race it meets is printed on
# its standard error, which the tests require to stay empty), the searches'
# parallel loops and the end-to-end runs of the program.
set -euo pipefail
cd "$(dirname "$0")/.."

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANEL_BENCH=OFF -DQUORVANEL_TESTS=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" "${launcher[@]}" >/dev/null
cmake --build build-tsan -j "$(nproc)" --target quorvanel quorvanel_tests simulate_capture >/dev/null
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  build-tsan/tests/quorvanel_tests \
  --gtest_filter='Pipeline*:FramePipeline*:FrameJob*:ParallelFor*:RunFolder*:Hostile*:ShiftScan*:BlockStage*'
