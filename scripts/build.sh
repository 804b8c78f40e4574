#!/usr/bin/env bash
# Configures and builds one preset of CMakePresets.json (native, asan, fuzz,
# coverage, win32, win32-second, package), the home of the toolchain and the
# build type; the number of parallel jobs is worked out here, below.
#
#   bash scripts/build.sh PRESET [cmake --build options...]
#   bash scripts/build.sh --jobs      prints the number of jobs a build gets here
#
# e.g. "bash scripts/build.sh native -j 12" for other jobs once. Every script
# that builds goes through this one, so every build gets its jobs from the
# rule below. Sourced (". scripts/build.sh"), it only defines the rule's
# functions, for the test command's scheduler and its ctest runs.

# The rule of the jobs, its one home. CMake lets a preset's "jobs" be a fixed
# number only, reading neither the processor count nor the environment, and
# the Makefile generator builds with one job when given none; so no preset
# holds jobs, and every build is given "-j N" from here.
#
#   processors   what `nproc` says: the processors this process may run on,
#                which taskset and a container's cpuset narrow;
#   N            processors / VORNALIS_BUILDS_SHARING, rounded up, at least 1.
#
# A build run alone (VORNALIS_BUILDS_SHARING unset) takes every processor.
# The test command runs its builds side by side and sets the variable to 4
# for them: four builds fill the machine (4 jobs each on 15 processors, as
# every build had before the stages ran side by side; 1 on 2 processors),
# and its scheduler starts a stage only while the jobs and processes of the
# stages running leave processors free (scripts/test.sh, "weights"), so a
# small machine is never given more work at once than it has processors.
# ctest in the test command takes the same N. Measured so (2026-12-31, on a
# machine shared with other builds): on 2 processors (taskset -c 2,3) the
# test command from a fresh clone took 197 s, its stages one after another
# on 2 others at the same time 231 s; on 15, docs/measurements.md.
build_processors() {
  local n
  n=$(nproc 2>/dev/null) || n=1
  case $n in '' | *[!0-9]* | 0) n=1 ;; esac
  echo "$n"
}

build_jobs() {
  local processors sharing=${VORNALIS_BUILDS_SHARING:-1}
  processors=$(build_processors)
  case $sharing in '' | *[!0-9]* | 0) sharing=1 ;; esac
  echo $(((processors + sharing - 1) / sharing))
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -euo pipefail
  cd "$(dirname "$0")/.."
  preset=${1:?preset, or --jobs}
  shift
  if [ "$preset" = --jobs ]; then
    build_jobs
    exit 0
  fi
  cmake --preset "$preset" >/dev/null
  # Options given after the preset come last, so a -j of the caller wins.
  cmake --build --preset "$preset" -j "$(build_jobs)" "$@"
fi
