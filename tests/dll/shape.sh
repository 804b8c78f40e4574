#!/usr/bin/env bash
# The shape of the DLL and of the kit's programs, and the same bytes from the
# one second clean build of the test command:
#
#   1. build/win32 brought up to date (a commit since its build changes the
#      DLL's time stamp), and a clean build of the win32-second preset (the
#      win32 preset's settings in build/win32-second; removed after a pass);
#   2. the zips of both builds (scripts/package.sh --build DIR --out DIR/dist);
#   3. tests/dll/check_dll.py: the DLL's and the kit programs' shape, and the
#      DLL, its .debug file and both zips the same bytes from both builds;
#   4. tests/dll/test_check_dll.py: each of check_dll.py's checks fails on the
#      fault it is there for, planted in a copy of the DLL or of a program.
#
#   bash tests/dll/shape.sh   (after bash scripts/build.sh win32)
#
# Both directories are the presets' (CMakePresets.json), which also hold the
# number of jobs.
set -euo pipefail
cd "$(dirname "$0")/../.."
first=build/win32
second=build/win32-second
[ -f "$first/vornalis.dll" ] || { echo "shape: build $first first (bash scripts/build.sh win32)" >&2; exit 2; }

cmake --build --preset win32 >/dev/null
rm -rf "$second"
cmake --preset win32-second >/dev/null
cmake --build --preset win32-second >/dev/null
for dir in "$first" "$second"; do
  bash scripts/package.sh --build "$dir" --out "$dir/dist" >/dev/null
done
/usr/bin/python3 tests/dll/check_dll.py "$first" "$second"
/usr/bin/python3 tests/dll/test_check_dll.py "$first"
rm -rf "$second"
