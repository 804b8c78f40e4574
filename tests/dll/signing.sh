#!/usr/bin/env bash
# scripts/package.sh --sign, twice, with a throwaway certificate made here
# and no time-stamp server:
#
# - the unsigned zips are the same bytes with and without --sign;
# - it warns that the signatures lapse with the certificate;
# - the two signings give the same bytes (the signing time is the release
#   stamp, cmake/pe_stamp.py's, and the signatures say so);
# - every PE file of the signed zips carries a signature that osslsigncode
#   verifies against the throwaway certificate, and that it refuses without
#   it, the root being untrusted, as on any machine that has not been told to
#   trust this certificate;
# - each signed file is its unsigned build file and its signature, as
#   release/INSTALL.txt has anyone prove it: the signature extracted from the
#   signed file and attached to the unsigned one gives the signed file;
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
version=$(<"$build/version.txt")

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
for out in dist again; do
  env -u VORNALIS_SIGN_TIMESTAMP VORNALIS_SIGN_PASSWORD=throwaway-password \
    bash scripts/package.sh --build "$build" --out "$work/$out" --sign "$work/signer.p12" \
    >/dev/null 2>"$work/$out.log"
done

status=0
fail() { echo "signing: FAIL $*" >&2; status=1; }
grep -q "WARNING: signed without a time stamp.*only while the certificate is valid" "$work/dist.log" ||
  fail "no warning that the signatures lapse with the certificate: $(cat "$work/dist.log")"
for zip in "vornalis-$version-win32.zip" "vornalis-$version-kit.zip"; do
  cmp -s "$work/dist/signed/$zip" "$work/again/signed/$zip" || fail "two signings give two signed $zip"
done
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
# The unsigned build file of each signed one.
unsigned_of() {
  case $1 in
    vornalis.dll) echo "$build/vornalis.dll" ;;
    vhost*.exe | vhold.exe | vhostlib*.dll) echo "$build/tests/host/$1" ;;
    *) echo "$build/tests/seam/$1" ;;
  esac
}
# The signing time as openssl prints it ("Dec 31 18:40:58 2026 GMT").
stamp=$(python3 cmake/pe_stamp.py --print .)
signing_time=$(LC_ALL=C date -u -d "@$stamp" '+%b %e %H:%M:%S %Y GMT')
checked=0
for pe in "$work"/signed/*.dll "$work"/signed/*.exe; do
  name=$(basename "$pe")
  [ "$name" != vornalis.dll.debug ] || continue
  if ! osslsigncode verify -CAfile "$work/cert.pem" -in "$pe" >"$work/verify.log" 2>&1 ||
    ! grep -q "Signature verification: ok" "$work/verify.log"; then
    fail "$name: the signature does not verify against the throwaway certificate"
    sed 's/^/    /' "$work/verify.log" >&2
  fi
  grep -qF "Signing time: $signing_time" "$work/verify.log" ||
    fail "$name: the signing time is not the release stamp ($signing_time): $(grep -i 'signing time' "$work/verify.log")"
  # The proof INSTALL.txt gives: the signature, attached to the unsigned
  # file, gives the signed file byte for byte.
  rm -f "$work/signature.p7" "$work/attached"
  if ! osslsigncode extract-signature -in "$pe" -out "$work/signature.p7" >"$work/extract.log" 2>&1 ||
    ! osslsigncode attach-signature -sigin "$work/signature.p7" -CAfile "$work/cert.pem" \
      -in "$(unsigned_of "$name")" -out "$work/attached" >"$work/attach.log" 2>&1; then
    fail "$name: extract-signature and attach-signature failed"
    sed 's/^/    /' "$work/extract.log" "$work/attach.log" >&2
  elif ! cmp -s "$work/attached" "$pe"; then
    fail "$name: its signature attached to the unsigned $(unsigned_of "$name") is not the signed file"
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

[ "$status" -eq 0 ] && echo "signing: $checked signed PE files verify, signed at the release stamp, twice to the same bytes, each its unsigned file plus its signature; the unsigned zips are unchanged, the signed DLL passes end to end"
exit "$status"
