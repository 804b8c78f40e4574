#!/usr/bin/env python3
"""The shape of the built vornalis.dll as a Windows DLL: a PE32 i386 DLL with
exactly the two exports at their ordinals, imports from system DLLs only, no
time stamp, a version resource, no symbols, a size within 64 KiB; and the same
bytes from a second clean build in another directory.

    python3 tests/dll/check_dll.py BUILD_DIR [SECOND_BUILD_DIR]
"""
import struct
import subprocess
import sys

failures = []
checks = 0


def check(ok, what):
    global checks
    checks += 1
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def pe_sections(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    machine, count, stamp = struct.unpack_from("<HHI", data, pe + 4)
    opt_size, characteristics = struct.unpack_from("<HH", data, pe + 20)
    symbols, nsymbols = struct.unpack_from("<II", data, pe + 12)
    strtab = symbols + 18 * nsymbols
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    sections = []
    for i in range(count):
        off = opt + opt_size + 40 * i
        name = data[off:off + 8].rstrip(b"\0").decode()
        if name.startswith("/"):  # a long name, kept in the string table
            at = strtab + int(name[1:])
            name = data[at:data.index(b"\0", at)].decode()
        vsize, vaddr, rsize, raw = struct.unpack_from("<IIII", data, off + 8)
        sections.append((name, vaddr, vsize, raw, rsize))
    return machine, stamp, characteristics, magic, sections


def version_resource(data, sections):
    rsrc = [s for s in sections if s[0] == ".rsrc"]
    if not rsrc:
        return None
    _, _, _, raw, rsize = rsrc[0]
    blob = data[raw:raw + rsize]
    at = blob.find("VS_VERSION_INFO".encode("utf-16-le"))
    if at < 0:
        return None
    fixed = blob.find(struct.pack("<I", 0xFEEF04BD), at)
    file_ms, file_ls, prod_ms, prod_ls = struct.unpack_from("<IIII", blob, fixed + 8)
    strings = {}
    for key in ("CompanyName", "FileDescription", "FileVersion", "LegalCopyright",
                "OriginalFilename", "ProductName", "ProductVersion"):
        k = blob.find((key + "\0").encode("utf-16-le"), at)
        if k < 0:
            continue
        v = k + len(key) * 2 + 2
        v += (-v) % 4  # values are 32-bit aligned
        end = blob.find(b"\0\0", v)
        while end >= 0 and (end - v) % 2:
            end = blob.find(b"\0\0", end + 1)
        strings[key] = blob[v:end].decode("utf-16-le")
    return (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF), strings


def objdump(path):
    return subprocess.run(["i686-w64-mingw32-objdump", "-p", path], check=True,
                          capture_output=True, text=True).stdout


def main():
    build = sys.argv[1]
    dll = build + "/vornalis.dll"
    data = open(dll, "rb").read()
    machine, stamp, characteristics, magic, sections = pe_sections(data)
    check(machine == 0x14C, "machine is i386 (0x14c), got %#x" % machine)
    check(magic == 0x10B, "optional header is PE32 (0x10b), got %#x" % magic)
    check(characteristics & 0x2000, "the DLL flag is set")
    check(stamp == 0, "no time stamp in the PE header, got %#x" % stamp)
    check(len(data) <= 64 * 1024, "size %d bytes within 64 KiB" % len(data))
    names = [s[0] for s in sections]
    check(not any(n.startswith(".debug") for n in names), "no debug sections: %s" % names)
    check(".gnu_debuglink" in names, "a debug link to vornalis.dll.debug")

    dump = objdump(dll)
    exports = []
    in_table = False
    for line in dump.splitlines():
        if line.startswith("[Ordinal/Name Pointer] Table"):
            in_table = True
            continue
        if in_table:
            line = line.strip()
            if not line.startswith("["):
                break
            index, name = line[1:].split("]")
            exports.append((int(index) + 1, name.strip()))
    check(sorted(exports) == [(1, "MainPlugInFunc"), (2, "GetDLLVersionInfo")],
          "exactly MainPlugInFunc @1 and GetDLLVersionInfo @2, got %s" % exports)
    check("Ordinal Base\t\t1" in dump or "Ordinal Base 1" in " ".join(dump.split()),
          "ordinal base 1")
    imports = [l.split(":", 1)[1].strip() for l in dump.splitlines() if "DLL Name:" in l]
    check(imports and all(i.lower() in ("kernel32.dll", "msvcrt.dll") for i in imports),
          "imports only system DLLs, got %s" % imports)

    version = version_resource(data, sections)
    check(version is not None, "a VERSIONINFO resource")
    if version:
        numbers, strings = version
        check(numbers == (2, 7, 0, 0), "file version 2.7.0.0, got %s" % (numbers,))
        for key in ("FileDescription", "FileVersion", "LegalCopyright", "ProductName",
                    "ProductVersion"):
            check(bool(strings.get(key)), "version string %s present" % key)
        check(strings.get("OriginalFilename") == "vornalis.dll", "OriginalFilename vornalis.dll")

    if len(sys.argv) > 2:
        for name in ("vornalis.dll", "vornalis.dll.debug"):
            a = open(build + "/" + name, "rb").read()
            b = open(sys.argv[2] + "/" + name, "rb").read()
            check(a == b, "%s: the same bytes from two clean builds" % name)

    print("dll: %d passed, %d failed" % (checks - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
