#!/usr/bin/env bash
# The release files, under dist/, from a clean Windows cross build:
#
#   dist/vornalis-2.7.0-win32.zip  vornalis.dll, vornalis.dll.debug, INSTALL.txt,
#                                  SHA256SUMS.txt
#   dist/vornalis-2.7.0-kit.zip    check.cmd, README.txt, vornalis.dll, vhost.exe, the
#                                  host libraries, vhold.exe, seam_win32_tests.exe with
#                                  the library its error-mode case loads, SHA256SUMS.txt
#
# Entries are sorted, carry one fixed time stamp (the last commit's, or
# 1980-01-01 outside git) and no owner or mode bits; text files get CR LF line
# ends. So two clean builds of the same sources give the same bytes.
#
#   bash scripts/package.sh                 # one clean build (build/package-1), then dist/
#   bash scripts/package.sh --reproducible  # also a second clean build in another
#                                           # directory; fails unless both give the
#                                           # same zips byte for byte
set -euo pipefail
cd "$(dirname "$0")/.."

version=2.7.0
reproducible=0
case "${1:-}" in
  '') ;;
  --reproducible) reproducible=1 ;;
  *) echo "usage: $0 [--reproducible]" >&2; exit 2 ;;
esac
jobs=$(nproc 2>/dev/null || echo 2)
[ "$jobs" -le 8 ] || jobs=8

stamp=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)

# build DIR: a clean cross build of everything the zips hold.
build() {
  rm -rf "$1"
  cmake -S . -B "$1" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/i686-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE=MinSizeRel >/dev/null
  cmake --build "$1" -j "$jobs" --target vornalis vhost vhold vhostlib vhostlib_no_nfo \
    vhostlib_no_chars vhostlib_no_caption vhostlib_null_chars seam_win32_tests \
    seam_error_mode_probe >/dev/null
}

# zip_up BUILD_DIR OUT_DIR: the two zips of that build.
zip_up() {
  mkdir -p "$2"
  python3 - "$1" "$2" "$version" "$stamp" <<'EOF'
import hashlib, os, sys, time, zipfile

build, out, version, stamp = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
when = time.gmtime(max(stamp, 315532800))[:6]  # zip time stamps start in 1980
host, seam = os.path.join(build, "tests", "host"), os.path.join(build, "tests", "seam")

def text(path):
    data = open(path, "rb").read().replace(b"\r\n", b"\n")
    return data.replace(b"\n", b"\r\n")

def binary(path):
    return open(path, "rb").read()

def write(name, files):
    files = dict(files)
    sums = "".join("%s *%s\n" % (hashlib.sha256(files[n]).hexdigest(), n) for n in sorted(files))
    files["SHA256SUMS.txt"] = sums.replace("\n", "\r\n").encode()
    path = os.path.join(out, name)
    with zipfile.ZipFile(path + ".tmp", "w") as z:
        for n in sorted(files):
            info = zipfile.ZipInfo(n, date_time=when)
            info.create_system = 0  # MS-DOS: no Unix owner or mode bits
            info.external_attr = 0
            info.compress_type = zipfile.ZIP_DEFLATED
            z.writestr(info, files[n], compresslevel=9)
    os.replace(path + ".tmp", path)
    print("package: %s, %d bytes, %d files" % (path, os.path.getsize(path), len(files)))

dll = binary(os.path.join(build, "vornalis.dll"))
write("vornalis-%s-win32.zip" % version, {
    "vornalis.dll": dll,
    "vornalis.dll.debug": binary(os.path.join(build, "vornalis.dll.debug")),
    "INSTALL.txt": text("kit/INSTALL.txt"),
})
kit = {
    "check.cmd": text("kit/check.cmd"),
    "README.txt": text("kit/README.txt"),
    "vornalis.dll": dll,
    "vhost.exe": binary(os.path.join(host, "vhost.exe")),
    "vhold.exe": binary(os.path.join(host, "vhold.exe")),
    "seam_win32_tests.exe": binary(os.path.join(seam, "seam_win32_tests.exe")),
    "seam_error_mode_probe.dll": binary(os.path.join(seam, "seam_error_mode_probe.dll")),
}
for lib in ("vhostlib", "vhostlib_no_nfo", "vhostlib_no_chars", "vhostlib_no_caption",
            "vhostlib_null_chars"):
    kit[lib + ".dll"] = binary(os.path.join(host, lib + ".dll"))
write("vornalis-%s-kit.zip" % version, kit)
EOF
}

# The second clean build, when one is asked for, runs beside the first: they
# share nothing but the sources.
# Each gets half the jobs, and a failed first build stops the second.
if [ "$reproducible" = 1 ]; then
  jobs=$(((jobs + 1) / 2))
  build build/package-2 &
  second=$!
  trap 'kill "$second" 2>/dev/null || true' EXIT
fi
build build/package-1
zip_up build/package-1 dist

if [ "$reproducible" = 1 ]; then
  wait "$second" || { echo "package: the second clean build failed" >&2; exit 1; }
  zip_up build/package-2 build/package-2/dist
  status=0
  for name in "vornalis-$version-win32.zip" "vornalis-$version-kit.zip"; do
    if cmp -s "dist/$name" "build/package-2/dist/$name"; then
      echo "package: $name the same bytes from two clean builds"
    else
      echo "package: $name DIFFERS between two clean builds" >&2
      status=1
    fi
  done
  exit "$status"
fi
