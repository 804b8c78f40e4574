#!/usr/bin/env bash
# Every test: set-up, the native build with its unit and seam tests, the same
# under AddressSanitizer and UndefinedBehaviorSanitizer, a short run of each
# fuzz target, the cross build, the DLL's shape, the
# seam suite against Win32 under Wine, and the end-to-end tests of the real
# DLL in the reference host under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

echo "== formatting"
bash scripts/format.sh --check

echo "== native build and tests"
bash scripts/build.sh native
ctest --test-dir build/native --output-on-failure

echo "== sanitizer build and tests"
bash scripts/build.sh asan
ctest --test-dir build/asan --output-on-failure

echo "== fuzz targets, a short bounded run each"
bash tests/fuzz/run_fuzz.sh

echo "== cross build"
bash scripts/build.sh win32

echo "== DLL shape, and the same bytes from a second clean build"
second=$(mktemp -d)
trap 'rm -rf "$second"' EXIT
cmake -S . -B "$second" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/i686-w64-mingw32.cmake" \
  -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
cmake --build "$second" --target vornalis -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
python3 tests/dll/check_dll.py build/win32 "$second"

if [ -f tests/seam/run_win32.sh ]; then
  echo "== seam suite against Win32 under Wine"
  bash tests/seam/run_win32.sh build/win32
fi

if [ -f tests/e2e/e2e.py ]; then
  echo "== end-to-end under Wine"
  python3 tests/e2e/e2e.py --build build/win32
fi

echo "== Windows kit: the same zips from two clean builds, check.cmd under Wine"
bash scripts/package.sh --reproducible
bash kit/run_under_wine.sh dist/vornalis-2.7.0-kit.zip
