#!/usr/bin/env bash
# The rule of the floors: the product's folders stand one on another, in the
# order below, and a file includes only files of its own folder and of the
# folders below it. Every quoted #include of a product file (.h, .cpp, .rc)
# names its folder, so the folder it reaches is read off the include itself;
# an include that names no folder of the list fails too, so that the product
# never reaches into tests/ and a new folder is put in its place here first.
# A new file in a listed folder needs nothing here. The test folders stand
# beside the product, not in it: they may include any floor.
#
#   bash scripts/floors.sh
#
# Run by the lint stage (scripts/lint.sh). Fails naming the file and the line
# of each include that points up or out.
set -euo pipefail
cd "$(dirname "$0")/.."

# Top floor first: the shell, the two reports, the history files, the
# vocabulary they all stand on, the platform.
floors=(plugin report history base platform)

status=0
count=0
for ((level = 1; level <= ${#floors[@]}; ++level)); do
  folder=${floors[level - 1]}
  mapfile -t files < <(find "$folder" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.rc' \) |
                         sort)
  if [ ${#files[@]} -eq 0 ]; then
    echo "floors: no file in $folder/; is the list of floors in $0 out of date?" >&2
    status=1
    continue
  fi
  count=$((count + ${#files[@]}))
  awk -v floors="${floors[*]}" -v level="$level" '
    BEGIN { n = split(floors, name, " "); for (i = 1; i <= n; ++i) rank[name[i]] = i }
    /^[ \t]*#[ \t]*include[ \t]*"/ {
      target = $0
      sub(/^[ \t]*#[ \t]*include[ \t]*"/, "", target)
      sub(/".*/, "", target)
      to = index(target, "/") ? substr(target, 1, index(target, "/") - 1) : ""
      if (!(to in rank)) {
        printf "%s:%d: #include \"%s\" names no floor of the product (%s)\n",
               FILENAME, FNR, target, floors
        bad = 1
      } else if (rank[to] < level) {
        printf "%s:%d: #include \"%s\" points up: %s/ stands above %s/\n",
               FILENAME, FNR, target, to, name[level]
        bad = 1
      }
    }
    END { exit bad }' "${files[@]}" >&2 || status=1
done

order=${floors[*]}
if [ "$status" -ne 0 ]; then
  echo "floors: an include above points up or out; the floors are, top first: ${order// / > }" >&2
  exit 1
fi
echo "floors: $count files, every include on its own floor or below (${order// / > })"
