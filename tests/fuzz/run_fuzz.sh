#!/usr/bin/env bash
# Builds the fuzz preset and runs each libFuzzer target from a copy of its seed
# corpus, seed 1, one after the other. Fails when a target finds a crash;
# prints the executions each target did.
#
#   bash tests/fuzz/run_fuzz.sh [SECONDS]
#
# SECONDS is the fuzzing time of the whole run (default 40), the build not
# counted: fuzz_run gets half of it, fuzz_numbers and fuzz_format a quarter
# each (every target at least 1 s).
#
#   bash tests/fuzz/run_fuzz.sh          # the short run of the test command: 20 + 10 + 10 s
#   bash tests/fuzz/run_fuzz.sh 3600     # an hour in all: 30 + 15 + 15 min
#
# A crashing input is kept in build/fuzz/crashes/; run it again with
# build/fuzz/tests/fuzz/<target> <input>.
set -euo pipefail
cd "$(dirname "$0")/../.."

total=${1:-40}
case "$total" in
  '' | *[!0-9]*) echo "usage: $0 [SECONDS]  (the fuzzing time of the whole run)" >&2; exit 2 ;;
esac
half=$((total / 2))
[ "$half" -ge 1 ] || half=1
quarter=$((total / 4))
[ "$quarter" -ge 1 ] || quarter=1
n=$(nproc 2>/dev/null || echo 2)

cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "${JOBS:-$((n < 8 ? n : 8))}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# libFuzzer ends on Ctrl-C with an exit code of its own; stop here rather than
# go on with the next target.
trap 'echo "run_fuzz: interrupted" >&2; exit 130' INT TERM

status=0
for target in fuzz_run fuzz_numbers fuzz_format; do
  time=$quarter
  [ "$target" = fuzz_run ] && time=$half
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  cp tests/fuzz/corpus/"$target"/* "$work/$target/corpus/"
  echo "== $target for ${time} s"
  set +e
  build/fuzz/tests/fuzz/"$target" -seed=1 -max_total_time="$time" -print_final_stats=1 \
    -artifact_prefix="$work/$target/artifacts/" "$work/$target/corpus" >"$work/$target/log" 2>&1
  rc=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target/log" | tail -n 1)
  echo "$target: ${runs:-?} executions"
  if [ "$rc" -ne 0 ]; then
    status=1
    echo "$target FAILED (exit $rc):" >&2
    # The target's own message or the sanitizer's, then the end of the log.
    grep -E "^(fuzz_[a-z]+: |==[0-9]+==ERROR|SUMMARY: )|runtime error" "$work/$target/log" >&2 || true
    tail -n 8 "$work/$target/log" >&2
    for crash in "$work/$target"/artifacts/*; do
      [ -e "$crash" ] || continue
      mkdir -p build/fuzz/crashes
      cp "$crash" build/fuzz/crashes/
      echo "input kept as build/fuzz/crashes/$(basename "$crash")" >&2
    done
  fi
done
exit "$status"
