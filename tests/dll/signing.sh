#!/usr/bin/env bash
# scripts/package.sh --sign, once, with a throwaway certificate made here:
#
# - the unsigned zips are the same bytes with and without --sign;
# - every PE file of the signed zips carries a signature that osslsigncode
#   verifies against the throwaway certificate, and that it refuses without
#   it, the root being untrusted, as on any machine that has not been told to
#   trust this certificate;
# - the signed DLL still passes end-to-end runs under Wine.
#
#   bash tests/dll/signing.sh [BUILD [ZIPS]]   (default build/win32, built)
#
# ZIPS is a folder of BUILD's unsigned zips made by scripts/package.sh --build
# BUILD (the test command's cross build stage makes build/win32/dist); without
# it they are made here.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/win32}
plain=${2:-}
[ -f "$build/vornalis.dll" ] || { echo "signing: build $build first" >&2; exit 2; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")

work=$(mktemp -d "$PWD/build/signing.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A self-signed code-signing certificate for this run alone.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=vornalis throwaway signer" \
  -addext "extendedKeyUsage=codeSigning" -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -out "$work/signer.p12" \
  -passout pass:throwaway-password

if [ -z "$plain" ]; then
  plain=$work/plain
  bash scripts/package.sh --build "$build" --out "$plain" >/dev/null
fi
VORNALIS_SIGN_PASSWORD=throwaway-password \
  bash scripts/package.sh --build "$build" --out "$work/dist" --sign "$work/signer.p12" >/dev/null

status=0
fail() { echo "signing: FAIL $*" >&2; status=1; }
for zip in "vornalis-$version-win32.zip" "vornalis-$version-kit.zip"; do
  cmp -s "$plain/$zip" "$work/dist/$zip" || fail "$zip differs when signed zips are made too"
  [ -f "$work/dist/signed/$zip" ] || fail "no signed $zip"
done
for sums in SHA256SUMS.txt SHA1SUMS.txt; do
  for name in "vornalis-$version-kit.zip" "signed/vornalis-$version-kit.zip" vornalis.dll \
    signed/vornalis.dll; do
    grep -q " \*$name"$'\r'"\?$" "$work/dist/$sums" || fail "$sums lacks $name"
  done
done

mkdir -p "$work/signed"
python3 -c 'import sys, zipfile; [zipfile.ZipFile(z).extractall(sys.argv[1]) for z in sys.argv[2:]]' \
  "$work/signed" "$work/dist/signed/vornalis-$version-win32.zip" "$work/dist/signed/vornalis-$version-kit.zip"
checked=0
for pe in "$work"/signed/*.dll "$work"/signed/*.exe; do
  name=$(basename "$pe")
  [ "$name" != vornalis.dll.debug ] || continue
  if ! osslsigncode verify -CAfile "$work/cert.pem" -in "$pe" >"$work/verify.log" 2>&1 ||
    ! grep -q "Signature verification: ok" "$work/verify.log"; then
    fail "$name: the signature does not verify against the throwaway certificate"
    sed 's/^/    /' "$work/verify.log" >&2
  fi
  checked=$((checked + 1))
done
[ "$checked" -ge 10 ] || fail "only $checked signed PE files found"
# Without the certificate the chain ends in a root nobody was told to trust.
if osslsigncode verify -in "$work/signed/vornalis.dll" >"$work/untrusted.log" 2>&1; then
  fail "vornalis.dll verifies without the throwaway certificate"
elif ! grep -qiE "self.signed|unable to get local issuer|untrusted" "$work/untrusted.log"; then
  fail "vornalis.dll without the certificate: not refused for its root"
  sed 's/^/    /' "$work/untrusted.log" >&2
fi
cmp -s "$build/vornalis.dll" "$work/signed/vornalis.dll" && fail "the signed DLL is the unsigned one"

# The signed DLL in the reference host: a build directory that holds it and
# the build's own host programs.
mkdir -p "$work/e2e"
cp "$work/signed/vornalis.dll" "$work/e2e/vornalis.dll"
ln -s "$(cd "$build" && pwd)/tests" "$work/e2e/tests"
python3 tests/e2e/e2e.py --build "$work/e2e" --case full_run_on_one_fixed_drive \
  --case version_record --case frame_table || fail "end-to-end runs of the signed DLL"

[ "$status" -eq 0 ] && echo "signing: $checked signed PE files verify, the unsigned zips are unchanged, the signed DLL passes end to end"
exit "$status"
