#!/usr/bin/env bash
# Configures and builds one preset: native, asan, fuzz or win32.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:?preset}
jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset "$preset" >/dev/null
cmake --build "build/$preset" -j "$jobs"
