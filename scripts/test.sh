#!/usr/bin/env bash
# Every test, as a list of stages: set-up, the formatting check, the lint
# stage (shellcheck, the Python checkers and the rule of the floors), the
# native build with its unit and seam tests, the same under AddressSanitizer
# and UndefinedBehaviorSanitizer, the fuzz targets (every seed replayed, then a
# short fuzzing run of the three side by side), the cross build, the DLL's
# and the kit programs' shape with the one second clean build, the seam suite
# against Win32 under Wine, the end-to-end tests of the real DLL in the
# reference host under Wine, the kit's check.cmd under Wine, and the signed
# release files. Every build is a preset of CMakePresets.json, which holds
# the number of jobs.
#
# A failed stage does not stop the run: the stages that need it are skipped,
# the others still run. The run ends with one line per stage (time and
# result) and the total "N passed, M failed" (stages; a skipped stage counts
# as neither). The exit status is 0 only when every stage passed.
set -uo pipefail
cd "$(dirname "$0")/.."

# The Windows kit: its zips made from the cross build, and check.cmd run
# under Wine as a user would run it on Windows. (That two clean builds give
# the same zips is proven once, in the DLL shape stage: tests/dll/shape.sh.)
windows_kit() (
  set -euo pipefail
  bash scripts/package.sh --build build/win32 --out build/win32/dist >/dev/null
  version=$(<build/win32/version.txt)
  bash tests/kit/run_under_wine.sh "build/win32/dist/vornalis-$version-kit.zip"
)

names=() results=() times=()
current=""

now() { echo "${EPOCHREALTIME/,/.}"; }

result_of() {
  local i
  for i in "${!names[@]}"; do
    if [ "${names[i]}" = "$1" ]; then
      echo "${results[i]}"
      return
    fi
  done
  echo "missing"
}

# stage NAME NEEDS COMMAND...: runs COMMAND unless a stage named in NEEDS
# (comma-separated, or -) did not pass. A stage of several commands is a
# function whose body is a subshell, like windows_kit, so that its set -e and
# its traps stay its own. Adding a stage is one more line in the list below.
stage() {
  local name=$1 needs=$2
  shift 2
  local need blocked=""
  local -a need_list
  if [ "$needs" != - ]; then
    IFS=, read -ra need_list <<<"$needs"
    for need in "${need_list[@]}"; do
      [ "$(result_of "$need")" = passed ] || blocked+="${blocked:+, }$need"
    done
  fi
  if [ -n "$blocked" ]; then
    echo "==== stage: $name: skipped, needs $blocked"
    names+=("$name") results+=("skipped (needs $blocked)") times+=("-")
    return
  fi
  echo "==== stage: $name"
  current=$name
  local start rc
  start=$(now)
  "$@"
  rc=$?
  current=""
  names+=("$name") times+=("$(awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }')")
  if [ "$rc" -eq 0 ]; then
    results+=("passed")
  else
    results+=("FAILED (exit $rc)")
  fi
}

summary() {
  local i passed=0 failed=0
  echo
  echo "==== summary of the stages"
  for i in "${!names[@]}"; do
    printf '  %-20s %9s  %s\n' "${names[i]}" "${times[i]}" "${results[i]}"
    case ${results[i]} in
      passed) passed=$((passed + 1)) ;;
      FAILED* | interrupted) failed=$((failed + 1)) ;;
    esac
  done
  printf '  %-20s %9s\n' "whole run" \
    "$(awk -v a="$run_start" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }')"
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ] && [ "$passed" -eq "${#names[@]}" ]
}

interrupted() {
  if [ -n "$current" ]; then names+=("$current") results+=("interrupted") times+=("-"); fi
  summary
  exit 130
}
trap interrupted INT TERM

run_start=$(now)
# name                  needs              command
stage "set-up"            -                  bash scripts/setup.sh
stage "formatting"        set-up             bash scripts/format.sh --check
stage "lint"              set-up             bash scripts/lint.sh
stage "native build"      set-up             bash scripts/build.sh native
stage "native tests"      "native build"     ctest --preset native
stage "sanitizer build"   set-up             bash scripts/build.sh asan
stage "sanitizer tests"   "sanitizer build"  ctest --preset asan
stage "fuzz targets"      set-up             bash tests/fuzz/run_fuzz.sh
stage "cross build"       set-up             bash scripts/build.sh win32
stage "DLL shape"         "cross build"      bash tests/dll/shape.sh
stage "seam under Wine"   "cross build"      bash tests/seam/run_win32.sh build/win32
stage "end-to-end (Wine)" "cross build"      python3 tests/e2e/e2e.py --build build/win32
stage "Windows kit"       "cross build"      windows_kit
stage "signing"           "cross build"      bash tests/dll/signing.sh build/win32

summary
