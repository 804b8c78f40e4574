#!/usr/bin/env bash
# The lint stage: shellcheck over every shell script, pyflakes and pycodestyle
# over every Python file of the repository (Debian's pyflakes3 and
# pycodestyle, which both releases have: Debian 12 has no ruff), the rule of
# the floors over the product's includes (scripts/floors.sh),
# scripts/lint_cmd.py over every batch file (.cmd, .bat) and
# scripts/lint_docs.py over the paths and links of the docs, each with its own
# test (tests/lint/, which plants the faults they are for). Fails on any
# finding; an exception is marked where it stands, with its reason (a
# "# shellcheck disable=" line).
#
#   bash scripts/lint.sh
#
# The files are the ones git tracks (a new script counts once it is added),
# or every file of the tree outside build/ and dist/ when this is no git
# checkout. A shell script is a *.sh file or a file whose first line names
# bash or sh.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in shellcheck pyflakes3 pycodestyle; do
  command -v "$tool" >/dev/null || {
    echo "lint: $tool is missing; install it with: bash scripts/setup.sh" >&2
    exit 2
  }
done

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files)
else
  mapfile -t files < <(find . -type f ! -path './build/*' ! -path './dist/*' ! -path './.git/*' |
                         sed 's|^\./||' | sort)
fi

shell=() python=() batch=()
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  case $f in
    *.sh) shell+=("$f") ;;
    *.py) python+=("$f") ;;
    *.cmd | *.bat) batch+=("$f") ;;
    *.*) ;;
    *) if head -n 1 "$f" | grep -qE '^#!.*[/ ](ba)?sh( |$)'; then shell+=("$f"); fi ;;
  esac
done

status=0
echo "lint: shellcheck, ${#shell[@]} shell scripts"
# -x follows the files a script sources, so the names they set are known.
shellcheck -x "${shell[@]}" || status=1
echo "lint: pyflakes3 and pycodestyle, ${#python[@]} Python files"
pyflakes3 "${python[@]}" || status=1
# The Python is written to about 100 columns, with a few lines of long
# messages beyond; 120 is where a line counts as running away.
pycodestyle --max-line-length=120 "${python[@]}" || status=1
bash scripts/floors.sh || status=1
# Batch files are what a Windows user runs; Wine does not show every rule of
# Windows' cmd, so these rules hold them (scripts/lint_cmd.py says which).
echo "lint: lint_cmd.py, ${#batch[@]} batch files, and its own test"
/usr/bin/python3 scripts/lint_cmd.py "${batch[@]}" || status=1
/usr/bin/python3 tests/lint/test_lint_cmd.py || status=1
# The docs point to the homes of their facts; a home that moved leaves a
# pointer to nothing (scripts/lint_docs.py).
/usr/bin/python3 scripts/lint_docs.py || status=1
/usr/bin/python3 tests/lint/test_lint_docs.py || status=1
if [ "$status" -ne 0 ]; then
  echo "lint: findings above" >&2
fi
exit "$status"
