#!/usr/bin/env bash
# Configures and builds one preset: native, asan, fuzz or win32.
# JOBS sets the number of parallel jobs (default: the processors, at most 8).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:?preset}
n=$(nproc 2>/dev/null || echo 2)
jobs=${JOBS:-$((n < 8 ? n : 8))}
cmake --preset "$preset" >/dev/null
cmake --build "build/$preset" -j "$jobs"
