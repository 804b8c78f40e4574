#!/usr/bin/env bash
# Configures and builds one preset of CMakePresets.json (native, asan, fuzz,
# coverage, win32), the home of the toolchain, the build type and the number
# of parallel jobs.
#
#   bash scripts/build.sh PRESET [cmake --build options...]
#
# e.g. "bash scripts/build.sh native -j 12" for more jobs once.
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:?preset}
shift
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" "$@"
