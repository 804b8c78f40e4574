#!/usr/bin/env bash
# Builds the fuzz preset and runs each libFuzzer target from a copy of its seed
# corpus: fuzz_run for SECONDS (default 20), the parser and formatter targets
# for half as long (at least 1 s). Fails when a target finds a crash; prints
# the executions each target did.
#
#   bash tests/fuzz/run_fuzz.sh          # the short run of the test script
#   bash tests/fuzz/run_fuzz.sh 3600     # an hour of fuzz_run
#
# A crashing input is kept in build/fuzz/crashes/; run it again with
# build/fuzz/tests/fuzz/<target> <input>.
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-20}
case "$seconds" in
  '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;;
esac
small=$((seconds / 2))
[ "$small" -ge 1 ] || small=1

cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$(nproc 2>/dev/null || echo 2)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
for target in fuzz_run fuzz_numbers fuzz_format; do
  time=$small
  [ "$target" = fuzz_run ] && time=$seconds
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
