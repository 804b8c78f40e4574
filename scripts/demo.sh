#!/usr/bin/env bash
# The plug-in's main job: set-up, the cross build, then two real runs of
# vornalis.dll in the reference host under Wine against this machine's drives
# (C: is the Wine prefix's drive, Z: the Linux root). The second run shows how
# free space changed since the first. Prints the console lines and the result
# file, the box characters converted from code page 437 for this terminal.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/setup.sh
bash scripts/build.sh win32 >/dev/null

work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { wineserver -k 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

mkdir -p "$work/run"
cd "$work/run"
printf 'Result file of the host\r\n' > result.txt
host="$root/build/win32/tests/host/vhost.exe"
plugin=$(winepath -w "$root/build/win32/vornalis.dll" 2>/dev/null)
charset=$(locale charmap 2>/dev/null || echo UTF-8)
[ "$charset" = "ANSI_X3.4-1968" ] && charset=UTF-8

for run in 1 2; do
  echo "== run $run: console lines of the plug-in"
  wine "$host" --plugin "$plugin" --drives 'C:\,Z:\' --mode 2 --legend "$((run - 1))" \
    --result result.txt 2>host.log | tr -d '\r'
  grep -E '^vhost: result' host.log || { cat host.log; exit 1; }
done
echo "== result file after both runs ($(stat -c %s result.txt) bytes)"
# The legend mark 0x04 is a control code to iconv; show its code-page glyph.
iconv -f CP437 -t "$charset//TRANSLIT" result.txt | tr -d '\r' | sed 's/\x04/♦/g'
echo "== savedrv.qdx: $(stat -c %s savedrv.qdx) bytes"
