# Sourced by the scripts that run a Windows program under Wine in a private
# prefix of their own (tests/seam/run_win32.sh, kit/run_under_wine.sh).
#
#   wine_sandbox TAG WORK [AS_ROOT]
#
# sets as_user (the command prefix that drops root) and wine_env (the private
# prefix in WORK, quiet, without Mono and Gecko), and arranges that on exit
# only that prefix's wineserver is stopped and WORK is removed. Wine run as
# root may write any file, so read-only files would not refuse writing: run as
# root, Wine runs as the unprivileged user 65534 (WORK is given to it), unless
# AS_ROOT is 1. TAG starts the one warning it may print.
wine_sandbox() {
  local tag=$1 as_root=${3:-0}
  wine_sandbox_work=$2
  as_user=()
  if [ "$(id -u)" -eq 0 ] && [ "$as_root" != 1 ]; then
    if command -v setpriv >/dev/null; then
      chown -R 65534:65534 "$wine_sandbox_work"
      as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    else
      echo "$tag: no setpriv; running Wine as root, read-only files will not refuse writing" >&2
    fi
  fi
  wine_env=(env HOME="$wine_sandbox_work" WINEPREFIX="$wine_sandbox_work/prefix" WINEDEBUG=-all
            WINEDLLOVERRIDES="mscoree,mshtml=")
  trap wine_sandbox_cleanup EXIT
}

wine_sandbox_cleanup() {
  "${as_user[@]}" "${wine_env[@]}" wineserver -k >/dev/null 2>&1 || true
  rm -rf "$wine_sandbox_work"
}
