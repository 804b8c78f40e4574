#!/usr/bin/env bash
# Line and branch coverage of the product code (plugin/, report/ and the seam's
# platform.h; win32.cpp runs only under Windows) by the native tests, measured
# with clang's source-based coverage. Builds build/coverage, runs the tests
# there, prints llvm-cov's report per file and then every branch that no test
# took, as file:line with the counts of its two ways.
#
#   bash scripts/coverage.sh
set -euo pipefail
cd "$(dirname "$0")/.."

cxx=${CXX:-clang++}
major=$("$cxx" -dumpversion | cut -d. -f1)
tool() {
  # The llvm tools of the compiler's own version: profile formats differ between versions.
  for candidate in "$1-$major" "/usr/lib/llvm-$major/bin/$1" "$1"; do
    if command -v "$candidate" >/dev/null 2>&1; then
      echo "$candidate"
      return
    fi
  done
  echo "coverage: $1 for clang $major not found (Debian: llvm-$major)" >&2
  exit 1
}
profdata=$(tool llvm-profdata)
cov=$(tool llvm-cov)

build=build/coverage
flags="-fprofile-instr-generate -fcoverage-mapping"
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" >/dev/null
cmake --build "$build" -j "${JOBS:-8}" --target unit_tests fake_tests seam_fake_tests >/dev/null

rm -rf "$build/profiles"
mkdir -p "$build/profiles"
LLVM_PROFILE_FILE="$PWD/$build/profiles/%p-%m.profraw" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error \
    -R '^(unit_tests|fake_tests|seam_fake_tests)\.' >/dev/null
"$profdata" merge -sparse "$build"/profiles/*.profraw -o "$build/tests.profdata"

binaries=("$build/tests/unit/unit_tests" -object "$build/tests/fake/fake_tests"
          -object "$build/tests/seam/seam_fake_tests")
sources=(plugin/*.h plugin/*.cpp report/*.h report/*.cpp platform/platform.h)
"$cov" report -instr-profile="$build/tests.profdata" "${binaries[@]}" "${sources[@]}"

echo
echo "Branches that went only one way in every test (file:line:column  taken / not taken):"
"$cov" export -format=text -instr-profile="$build/tests.profdata" "${binaries[@]}" "${sources[@]}" |
  /usr/bin/python3 -c '
import json, os, sys
root = os.getcwd() + "/"
counts = {}
# Summed over every instantiation of a template and every test binary.
for function in json.load(sys.stdin)["data"][0]["functions"]:
    names = function["filenames"]
    for line, col, _, _, taken, not_taken, file_id, *_ in function.get("branches", []):
        key = (names[file_id].replace(root, ""), line, col)
        t, f = counts.get(key, (0, 0))
        counts[key] = (t + taken, f + not_taken)
for (name, line, col), (taken, not_taken) in sorted(counts.items()):
    if name.startswith(("plugin/", "report/", "platform/")) and (taken == 0 or not_taken == 0):
        print("  %s:%d:%d  %d / %d" % (name, line, col, taken, not_taken))
'
