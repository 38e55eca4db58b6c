#!/usr/bin/env bash
# Checks the build conventions: `cmake --install` lays out the program, its
# manual page and documentation; CPack makes a Debian package holding them;
# and configuring without the test-only packages still builds the program and
# says what it left out. Needs the Linux build (build/) first.
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --install build --prefix "$work/prefix" >/dev/null
for f in bin/quorvanel share/man/man1/quorvanel.1 share/doc/quorvanel/README.md share/doc/quorvanel/docs/manual.md share/doc/quorvanel/LICENSE \
         share/doc/quorvanel/examples/script.txt; do
  [ -f "$work/prefix/$f" ] || { echo "cmake --install did not install $f"; exit 1; }
done
"$work/prefix/bin/quorvanel" "$work/absent-script.txt" </dev/null >"$work/installed.txt" || true
grep -q "Quorvanel v2.1" "$work/installed.txt" || { echo "the installed program did not start"; exit 1; }
echo "cmake --install: program, manual page, README, manual, licence and sample script"
# The sample runs from its folder as installed, on the capture installed beside it.
examples="$work/prefix/share/doc/quorvanel/examples"
(cd "$examples" && "$work/prefix/bin/quorvanel" script.txt </dev/null >"$work/sample.txt" 2>&1) ||
  { echo "the installed sample did not run"; tail -5 "$work/sample.txt"; exit 1; }
[ -f "$examples/composite.bmp" ] && [ -f "$examples/registered6.bmp" ] ||
  { echo "the installed sample wrote no composite"; exit 1; }
echo "installed sample: registers and stacks from its folder"

(cd build && cpack -G DEB -B "$work/deb" >/dev/null 2>&1)
deb=$(ls "$work"/deb/quorvanel_*.deb)
contents=$(dpkg-deb -c "$deb")
grep -q './usr/bin/quorvanel$' <<<"$contents" || { echo "the Debian package lacks the program"; exit 1; }
grep -q 'man1/quorvanel.1$' <<<"$contents" || { echo "the Debian package lacks the manual page"; exit 1; }
grep -q 'examples/frame6.bmp$' <<<"$contents" || { echo "the Debian package lacks the sample's capture"; exit 1; }
dpkg-deb -x "$deb" "$work/unpacked"
examples="$work/unpacked/usr/share/doc/quorvanel/examples"
(cd "$examples" && "$work/unpacked/usr/bin/quorvanel" script.txt </dev/null >"$work/deb-sample.txt" 2>&1) &&
  [ -f "$examples/composite.bmp" ] || { echo "the Debian package's sample did not run"; exit 1; }
echo "Debian package: $(basename "$deb") ($(dpkg-deb -f "$deb" Depends))"

# Packaging a tree configured with its tests builds the program and not the tests.
launcher=$(command -v ccache >/dev/null && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache || true)
cmake -S . -B "$work/fresh" -DCMAKE_BUILD_TYPE=Release -DQUORVANEL_TESTS=ON $launcher >"$work/fresh.log"
(cd "$work/fresh" && cpack -G DEB -B "$work/fresh-deb" >"$work/fresh-cpack.log" 2>&1) ||
  { echo "cpack failed in a fresh tree"; tail -5 "$work/fresh-cpack.log"; exit 1; }
ls "$work"/fresh-deb/quorvanel_*.deb >/dev/null || { echo "cpack made no package in a fresh tree"; exit 1; }
[ ! -e "$work/fresh/tests/quorvanel_tests" ] || { echo "cpack built the tests"; exit 1; }
echo "cpack in a fresh tree: the program alone is built"

cmake -S . -B "$work/bare" -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/bare.log"
grep -q "Tests off" "$work/bare.log" && grep -q "Benchmarks off" "$work/bare.log" ||
  { echo "configuring without the test packages did not say what it left out"; cat "$work/bare.log"; exit 1; }
echo "configuring without GoogleTest and Google Benchmark: the program alone, and it says so"
