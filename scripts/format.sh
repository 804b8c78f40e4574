#!/usr/bin/env bash
# Formats the C++ sources with the project's .clang-format.
#
#   bash scripts/format.sh           rewrite every file that differs
#   bash scripts/format.sh --check   change nothing; list the files that differ, exit 1 if any
#
# One clang-format release is pinned, because releases format the same file differently:
# 19 is packaged for Debian 12 and 13 alike, and scripts/setup.sh installs it. Hand-aligned
# tables are fenced with "// clang-format off" and "// clang-format on".
set -euo pipefail
cd "$(dirname "$0")/.."

tool=${CLANG_FORMAT:-clang-format-19}
if ! command -v "$tool" >/dev/null; then
  echo "format: $tool not found; bash scripts/setup.sh installs it" >&2
  exit 2
fi

mode=fix
case "${1:-}" in
  "") ;;
  --check) mode=check ;;
  *) echo "usage: bash scripts/format.sh [--check]" >&2; exit 2 ;;
esac

mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
if [ "$mode" = fix ]; then
  "$tool" -i --style=file "${files[@]}"
  exit 0
fi

bad=()
for f in "${files[@]}"; do
  if ! "$tool" --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then
    bad+=("$f")
  fi
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "format: ${#bad[@]} of ${#files[@]} files differ from clang-format; bash scripts/format.sh fixes them:" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "format: ${#files[@]} files match clang-format"
