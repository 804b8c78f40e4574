#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12 or 13: the native
# compiler and CMake, GoogleTest and Google Benchmark, clang with the fuzzing
# runtime and the LLVM tools (llvm-cov, llvm-profdata) of the same version,
# clang-format 19, the mingw-w64 i686 cross compiler, 32-bit Wine, Debian's
# Python with pefile and capstone, valgrind, osslsigncode and openssl for the
# signed release files, unshare for the end-to-end tests of an ordinary user,
# gdb for scripts/debug.sh, and the linters of the lint stage (shellcheck,
# pyflakes3, pycodestyle).
#
# Each release names its clang runtime and LLVM tools by clang's major version
# (14 on Debian 12, 19 on Debian 13); that version is read from the clang
# package, installed or about to be, so no release is listed here.
# Idempotent: when everything is present it returns in well under a second,
# from one dpkg-query and no apt call.
set -euo pipefail

base=(g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev clang clang-format-19
      g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386
      python3 python3-pefile python3-capstone valgrind util-linux mount osslsigncode openssl
      gdb shellcheck pyflakes3 pycodestyle)

# The clang runtime and LLVM tools that go with clang of major version $1.
with_clang() { echo "libclang-rt-$1-dev llvm-$1 llvm"; }

# Major version of the installed clang package ("1:14.0-55.7~deb12u1" is 14),
# or nothing when clang is not installed.
installed_clang() {
  local v
  v=$(dpkg-query -W -f='${db:Status-Abbrev} ${Version}' clang 2>/dev/null) || return 0
  [[ $v == ii* ]] || return 0
  v=${v#* }
  v=${v#*:}
  echo "${v%%.*}"
}

# Major version of the clang package that apt would install, or nothing.
candidate_clang() {
  local v
  v=$(apt-cache policy clang 2>/dev/null | sed -n 's/^ *Candidate: *//p')
  [ -n "$v" ] && [ "$v" != "(none)" ] || return 0
  v=${v#*:}
  echo "${v%%.*}"
}

# The names of "$@" that are not installed, one dpkg-query for all of them. A
# name without an architecture means the machine's own (or "all").
missing() {
  local seen p native
  native=$(dpkg --print-architecture)
  seen=" $(dpkg-query -W -f='${Package}:${Architecture}=${db:Status-Abbrev} ' "$@" 2>/dev/null || true) "
  for p in "$@"; do
    if [[ $p == *:* ]]; then
      [[ $seen == *" $p=ii "* ]] && continue
    else
      [[ $seen == *" $p:$native=ii "* || $seen == *" $p:all=ii "* ]] && continue
    fi
    echo "$p"
  done
}

major=$(installed_clang)
want=("${base[@]}")
if [ -n "$major" ]; then
  read -r -a extra <<<"$(with_clang "$major")"
  want+=("${extra[@]}")
fi
mapfile -t need < <(missing "${want[@]}")

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  [ -n "$major" ] || major=$(candidate_clang)
  if [ -n "$major" ]; then
    read -r -a extra <<<"$(with_clang "$major")"
    mapfile -t need < <(missing "${base[@]}" "${extra[@]}")
  else
    need+=("(and the clang runtime and LLVM tools of clang's version)")
  fi
  script=$(printf '%q' "$(cd "$(dirname "$0")" && pwd)/setup.sh")
  if command -v sudo >/dev/null 2>&1; then
    how="sudo bash $script"
  else
    how="su -c 'bash $script'"
  fi
  echo "setup: missing packages: ${need[*]}" >&2
  echo "setup: run this once as root:  $how" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -q
if [ -z "$major" ]; then
  major=$(candidate_clang)
  if [ -z "$major" ]; then
    echo "setup: this release offers no clang package" >&2
    exit 1
  fi
  read -r -a extra <<<"$(with_clang "$major")"
  mapfile -t need < <(missing "${base[@]}" "${extra[@]}")
fi
apt-get install -y -q --no-install-recommends "${need[@]}"
