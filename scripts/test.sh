#!/usr/bin/env bash
# Every test: set-up, the native build with its unit and seam tests, the same
# under AddressSanitizer and UndefinedBehaviorSanitizer, the cross build, the
# seam suite against Win32 under Wine, and the end-to-end tests of the real
# DLL in the reference host under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

echo "== native build and tests"
bash scripts/build.sh native
ctest --test-dir build/native --output-on-failure

echo "== sanitizer build and tests"
bash scripts/build.sh asan
ctest --test-dir build/asan --output-on-failure

echo "== cross build"
bash scripts/build.sh win32

if [ -f tests/seam/run_win32.sh ]; then
  echo "== seam suite against Win32 under Wine"
  bash tests/seam/run_win32.sh build/win32
fi

if [ -f tests/e2e/e2e.py ]; then
  echo "== end-to-end under Wine"
  python3 tests/e2e/e2e.py --build build/win32
fi
