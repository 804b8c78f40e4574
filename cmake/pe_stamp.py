#!/usr/bin/env python3
"""The release time stamp of a PE file.

Windows Error Reporting, crash dumps and symbol servers tell one build of a
module from another by the time stamp in its PE header (with the image
size). A stamp taken from the clock would make every build different, so the
stamp is the time of the release commit instead: two builds of one commit
give the same bytes, and builds of two commits differ.

    python3 cmake/pe_stamp.py FILE SOURCE_DIR   write the stamp into FILE's
                                                header, with its checksum
    python3 cmake/pe_stamp.py --print SOURCE_DIR  print the stamp

The stamp is SOURCE_DATE_EPOCH when it is set (the convention of
reproducible builds), else the committer time of the last commit of
SOURCE_DIR (git log -1 --format=%ct), else, outside a git checkout (a source
tarball), 315532800: 1980-01-01 00:00:00 UTC, the earliest time a zip entry
can carry, which scripts/package.sh uses for the same case.

Only the header's TimeDateStamp and CheckSum change; the checksum is the one
the image loader and ImageHlp's CheckSumMappedFile compute (16-bit sums with
the carry folded back, the checksum field itself left out, plus the length).
The file is rewritten only when one of them differs.
"""
import os
import struct
import subprocess
import sys

FALLBACK = 315532800


def release_stamp(source):
    given = os.environ.get("SOURCE_DATE_EPOCH")
    if given:
        return int(given)
    try:
        out = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
        return int(out.stdout.strip())
    except (OSError, subprocess.CalledProcessError, ValueError):
        return FALLBACK


def checksum(data, field):
    total = 0
    padded = data + b"\0" * (len(data) % 2)
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
    # The checksum field's two words count as zero.
    total -= sum(struct.unpack_from("<HH", data, field))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def stamp(path, value):
    data = bytearray(open(path, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise SystemExit("pe_stamp: %s is not a PE file" % path)
    time_field = pe + 8       # IMAGE_FILE_HEADER.TimeDateStamp
    sum_field = pe + 24 + 64  # IMAGE_OPTIONAL_HEADER32.CheckSum
    before = bytes(data)
    struct.pack_into("<I", data, time_field, value & 0xFFFFFFFF)
    struct.pack_into("<I", data, sum_field, checksum(bytes(data), sum_field))
    if bytes(data) != before:
        with open(path + ".stamp", "wb") as f:
            f.write(data)
        os.replace(path + ".stamp", path)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--print":
        print(release_stamp(sys.argv[2]))
    elif len(sys.argv) == 3:
        stamp(sys.argv[1], release_stamp(sys.argv[2]))
    else:
        raise SystemExit("usage: pe_stamp.py FILE SOURCE_DIR | --print SOURCE_DIR")


if __name__ == "__main__":
    main()
