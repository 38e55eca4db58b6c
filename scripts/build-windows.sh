#!/usr/bin/env bash
# Cross-compiles the Windows program on Debian: build-windows/quorvanel.exe,
# a 64-bit console program with the C++ runtime linked in, so that it runs
# alone, and the zip that ships it (the program, README, licence and a sample
# script). Installs MinGW-w64 first when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

# The stb headers (PNG and deflate TIFF frames, the PNG composite) are
# header-only: the same Debian package serves the Windows program.
if ! command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || [ ! -f /usr/include/stb/stb_image.h ]; then
  echo "Installing MinGW-w64 (g++-mingw-w64-x86-64) and the stb headers (libstb-dev)"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq g++-mingw-w64-x86-64 libstb-dev >/dev/null
fi

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# The compile options that keep the floating point exact come from the
# project's CMakeLists.txt, the same as for the Linux program.
cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DQUORVANEL_TESTS=OFF -DQUORVANEL_BENCH=OFF -DQUORVANEL_SANITIZE=OFF "${launcher[@]}" \
  -DQUORVANEL_STB_DIR=/usr/include/stb \
  -DCMAKE_EXE_LINKER_FLAGS="-static -static-libgcc -static-libstdc++" >/dev/null
cmake --build build-windows -j "$(nproc)" --target quorvanel >/dev/null
(cd build-windows && cpack -G ZIP >/dev/null)
echo "Windows program: build-windows/quorvanel.exe"
echo "Windows package: $(ls build-windows/quorvanel-*-windows-x86_64.zip)"
