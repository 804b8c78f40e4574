#!/usr/bin/env bash
# Line and branch coverage of the product code by the native tests, measured
# with clang's source-based coverage. Builds build/coverage, runs the tests
# there, prints llvm-cov's report per file and then every branch that no test
# took, as file:line with the counts of its two ways, and last the product
# files the report cannot count: those the test programs hold no code of
# (headers of declarations alone; win32.cpp and the DLL's entry, which run only
# under Windows).
#
# The product code is every .h and .cpp file of the checkout outside tests/,
# bench/ and the build and package folders, whichever folders it lies in: a
# file or folder added or moved is counted without a change here.
#
#   bash scripts/coverage.sh
set -euo pipefail
cd "$(dirname "$0")/.."

# The compiler of the preset coverage.
cxx=clang++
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

# The preset coverage: clang, Debug, the instrumentation, the three test programs.
build=build/coverage
bash scripts/build.sh coverage >/dev/null

rm -rf "$build/profiles"
mkdir -p "$build/profiles"
LLVM_PROFILE_FILE="$PWD/$build/profiles/%p-%m.profraw" \
  ctest --test-dir "$build" --output-on-failure --no-tests=error \
    -R '^(unit_tests|fake_tests|seam_fake_tests)\.' >/dev/null
"$profdata" merge -sparse "$build"/profiles/*.profraw -o "$build/tests.profdata"

binaries=("$build/tests/unit/unit_tests" -object "$build/tests/fake/fake_tests"
          -object "$build/tests/seam/seam_fake_tests")
mapfile -t sources < <(find . \( -path ./build -o -path ./dist -o -path ./tests -o -path ./bench \
                               -o -name '.*' ! -name . \) -prune -o \
                            -type f \( -name '*.h' -o -name '*.cpp' \) -print | sed 's|^\./||' | sort)
if [ "${#sources[@]}" -eq 0 ]; then
  echo "coverage: no product source found" >&2
  exit 1
fi

# An inline function of a header that a test program compiles but never calls
# has a coverage record with the hash 0 in that program; its counts are in the
# record of the program that calls it. llvm-cov reads all three programs and
# warns "N functions have mismatched data" about those hash-0 records, which
# it sets aside, the counts staying right. Say so once; any other mismatch (a
# record of a real function whose profile does not fit) goes through.
mismatches=$("$cov" show -dump -instr-profile="$build/tests.profdata" "${binaries[@]}" "${sources[@]}" \
               2>&1 >/dev/null | grep '^hash-mismatch:' || true)
unused=$(grep -c 'with hash = 0x0$' <<<"$mismatches" || true)
known=""
if [ -n "$mismatches" ] && [ "$unused" -eq "$(wc -l <<<"$mismatches")" ]; then
  known="^warning: $unused functions have mismatched data\$"
  names=$(sed -n "s/^hash-mismatch: No profile record found for '\([^']*\)'.*/\1/p" <<<"$mismatches" | sort -u | wc -l)
  echo "coverage: llvm-cov's \"$unused functions have mismatched data\" are the records of $names inline"
  echo "coverage: functions in the test programs that compile them but never call them; their counts"
  echo "coverage: come from the program that calls them."
fi
# llvm-cov's standard error, without the warning explained above.
cov_errors() { if [ -n "$known" ]; then grep -v "$known" >&2 || true; else cat >&2; fi; }

"$cov" report -instr-profile="$build/tests.profdata" "${binaries[@]}" "${sources[@]}" 2> >(cov_errors)

echo
echo "Branches that went only one way in every test (file:line:column  taken / not taken):"
"$cov" export -format=text -instr-profile="$build/tests.profdata" "${binaries[@]}" "${sources[@]}" 2> >(cov_errors) |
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
product = set(sys.argv[1:])
for (name, line, col), (taken, not_taken) in sorted(counts.items()):
    if name in product and (taken == 0 or not_taken == 0):
        print("  %s:%d:%d  %d / %d" % (name, line, col, taken, not_taken))
' "${sources[@]}"

echo
echo "Product files the test programs hold no code of, so not in the table:"
"$cov" export -summary-only -instr-profile="$build/tests.profdata" "${binaries[@]}" "${sources[@]}" 2> >(cov_errors) |
  /usr/bin/python3 -c '
import json, os, sys
root = os.getcwd() + "/"
counted = {f["filename"].replace(root, "") for f in json.load(sys.stdin)["data"][0]["files"]}
missing = [name for name in sys.argv[1:] if name not in counted]
print("  " + (" ".join(missing) if missing else "none"))
' "${sources[@]}"
