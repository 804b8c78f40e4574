#!/usr/bin/env bash
# The shape of the DLL and of the kit's programs, and the same bytes from the
# one second clean build of the test command:
#
#   1. build/win32 brought up to date (a commit since its build changes the
#      DLL's time stamp) and its zips (scripts/package.sh --build build/win32
#      --out build/win32/dist);
#   2. a clean build of the win32-second preset (the win32 preset's settings
#      in build/win32-second; removed after a pass) and its zips, likewise;
#   3. tests/dll/check_dll.py: the DLL's and the kit programs' shape, and the
#      DLL, its .debug file and both zips the same bytes from both builds;
#   4. tests/dll/test_check_dll.py: each of check_dll.py's checks fails on the
#      fault it is there for, planted in a copy of the DLL or of a program.
#
#   bash tests/dll/shape.sh                  all four, after bash scripts/build.sh win32
#   bash tests/dll/shape.sh --second-build   2 alone: it needs nothing of build/win32
#   bash tests/dll/shape.sh --check          3 and 4 alone, on the builds and zips of 1
#                                            and 2 as they are; build/win32 is only read
#
# The test command runs --second-build beside the cross build and --check
# after both, once its cross build stage has made build/win32's zips: the
# kit and signing stages use the same zips while the check reads them.
# Both directories are the presets' (CMakePresets.json); the builds' jobs
# come from scripts/build.sh.
set -euo pipefail
cd "$(dirname "$0")/../.."
first=build/win32
second=build/win32-second

second_build() {
  rm -rf "$second"
  bash scripts/build.sh win32-second >/dev/null
  bash scripts/package.sh --build "$second" --out "$second/dist" >/dev/null
}

check() {
  local dir
  for dir in "$first" "$second"; do
    [ -d "$dir/dist" ] || {
      echo "shape: $dir/dist is missing; bash tests/dll/shape.sh makes it (or scripts/package.sh --build $dir --out $dir/dist)" >&2
      exit 2
    }
  done
  /usr/bin/python3 tests/dll/check_dll.py "$first" "$second"
  /usr/bin/python3 tests/dll/test_check_dll.py "$first"
  rm -rf "$second"
}

case ${1:-} in
  --second-build) second_build ;;
  --check) check ;;
  "")
    [ -f "$first/vornalis.dll" ] || { echo "shape: build $first first (bash scripts/build.sh win32)" >&2; exit 2; }
    bash scripts/build.sh win32 >/dev/null
    bash scripts/package.sh --build "$first" --out "$first/dist" >/dev/null
    second_build
    check
    ;;
  *) echo "usage: bash tests/dll/shape.sh [--second-build | --check]" >&2; exit 2 ;;
esac
