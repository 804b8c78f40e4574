#!/usr/bin/env bash
# Runs the kit's check.cmd under Wine the way a Windows user runs it: the kit
# zip unpacked into a fresh folder and `wine cmd /c check.cmd` started there,
# in a private prefix made for the run and thrown away after it (only that
# prefix's wineserver is stopped). Passes when check.cmd exits with 0 and its
# summary line says PASS.
#
#   bash kit/run_under_wine.sh [KIT_ZIP]   (default: the kit zip of build/win32, made by
#                                          scripts/package.sh --build build/win32 --out build/win32/dist)
#
# Wine run as root may write any file, so the seam suite's read-only case
# would not hold; run as root, the check runs as the unprivileged user 65534,
# as tests/seam/run_win32.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' build/win32/CMakeCache.txt 2>/dev/null || true)
kit_zip=${1:-build/win32/dist/vornalis-$version-kit.zip}
if [ ! -f "$kit_zip" ]; then
  echo "run_under_wine: $kit_zip is missing; make it with: bash scripts/package.sh --build build/win32 --out build/win32/dist" >&2
  exit 2
fi
command -v wine >/dev/null || { echo "run_under_wine: wine is not installed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vornalis-kit.XXXXXX")
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "$kit_zip" "$work/kit"

. tests/wine_sandbox.sh
wine_sandbox run_under_wine "$work"

# A process that makes the prefix runs before the prefix's settings are in
# place (its %TEMP% is empty): make it first, as an installed Wine has it.
"${as_user[@]}" "${wine_env[@]}" wine cmd /c exit >/dev/null 2>&1
"${as_user[@]}" "${wine_env[@]}" wineserver -w

status=0
(cd "$work/kit" && "${as_user[@]}" "${wine_env[@]}" wine cmd /c check.cmd) >"$work/check.log" 2>&1 \
  || status=$?
tr -d '\r' <"$work/check.log" | grep -v '^wine: ' || true
summary=$(tr -d '\r' <"$work/check.log" | grep '^vornalis check: ' | tail -n 1 || true)
if [ "$status" -ne 0 ] || [ "${summary#vornalis check: PASS}" = "$summary" ]; then
  echo "run_under_wine: check.cmd failed (exit $status)" >&2
  exit 1
fi
echo "run_under_wine: check.cmd passed under Wine"
