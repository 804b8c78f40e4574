#!/usr/bin/env bash
# Installs what the build and the tests need on a Debian 12 machine: the native
# compiler and CMake, GoogleTest and Google Benchmark, clang with its fuzzing
# runtime, the mingw-w64 i686 cross compiler and 32-bit Wine.
# Idempotent: when everything is present it returns in well under a second.
set -euo pipefail

need=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

for p in g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev \
         g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386 file python3 clang-format-19; do
  have_pkg "$p" || need+=("$p")
done

if [ ${#need[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${need[*]}" >&2
  echo "setup: run this once as root:  sudo bash scripts/setup.sh" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
apt-get update -q
apt-get install -y -q --no-install-recommends "${need[@]}"
