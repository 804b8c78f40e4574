#!/usr/bin/env bash
# Runs the reference host with the cross-built vornalis.dll under gdb, through
# Wine's gdb proxy (winedbg --gdb), in a private Wine prefix made for the
# session and removed after it (tests/wine_sandbox.sh). gdb stops in
# vornalis::RunPlugin, or in the function given with --break, once the host
# has loaded the DLL; the sources are found in this checkout.
#
#   bash scripts/debug.sh [--break FUNCTION] [vhost options...]
#
# The vhost options are those of vhost.exe --help; --plugin is given here.
# Without any, the run is: --drives 'C:\' --result result.txt. The session's
# directory (its current directory, holding result.txt and savedrv.qdx) is
# printed first. gdb reads its commands from the terminal, or from standard
# input when that is not one: the session can be scripted, e.g.
#
#   printf '%s\n' continue bt finish kill quit | bash scripts/debug.sh
#
# Nothing is exported into the calling shell: the script runs in its own
# process, and the prefix goes with it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

if ! command -v gdb >/dev/null; then
  echo "debug: gdb is missing; install it (as root): apt-get install gdb, or bash scripts/setup.sh" >&2
  exit 2
fi
command -v winedbg >/dev/null || {
  echo "debug: winedbg is missing; install Wine (as root): bash scripts/setup.sh" >&2
  exit 2
}

where=vornalis::RunPlugin
if [ "${1:-}" = --break ]; then
  where=${2:?"--break needs a function, e.g. --break vornalis::RunPlugin"}
  shift 2
fi
args=("$@")
# shellcheck disable=SC1003  # a Windows drive root, not an escaped quote
[ "${#args[@]}" -gt 0 ] || args=(--drives 'C:\' --result result.txt)

build=$root/build/win32
for f in "$build/vornalis.dll" "$build/vornalis.dll.debug" "$build/tests/host/vhost.exe"; do
  if [ ! -f "$f" ]; then
    echo "debug: $f is missing; build it with: bash scripts/build.sh win32" >&2
    exit 2
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vornalis-debug.XXXXXX")
# shellcheck source=tests/wine_sandbox.sh
. tests/wine_sandbox.sh
# As the caller, root included: the session needs no read-only file, and gdb
# and the host are one user's processes.
wine_sandbox debug "$work" 1
mkdir "$work/run"
cd "$work/run"
printf 'Result file of the host\r\n' >result.txt

# winedbg starts gdb with a command file of its own (connect, prompt); these
# commands follow it. The debug information names the sources src/...
cat >"$work/session.gdb" <<EOF
set breakpoint pending on
set substitute-path src $root
break $where
EOF
# gdb's standard error is the terminal's again (descriptor 3): winedbg's own
# report of every process, thread and DLL event goes to winedbg.log instead.
cat >"$work/gdb" <<EOF
#!/bin/sh
exec gdb -q -iex 'set sysroot /' "\$@" -x "$work/session.gdb" 2>&3 3>&-
EOF
chmod +x "$work/gdb"

echo "debug: session in $work/run; gdb stops in $where; 'continue' starts the host"
host=$("${wine_env[@]}" winepath -w "$build/tests/host/vhost.exe")
plugin=$("${wine_env[@]}" winepath -w "$build/vornalis.dll")
status=0
"${wine_env[@]}" WINE_GDB="$work/gdb" winedbg --gdb "$host" --plugin "$plugin" "${args[@]}" \
  3>&2 2>"$work/winedbg.log" || status=$?
if [ "$status" -ne 0 ]; then
  echo "debug: winedbg exited $status; it said:" >&2
  sed 's/^/  /' "$work/winedbg.log" >&2
fi
exit "$status"
