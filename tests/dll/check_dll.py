#!/usr/bin/env python3
"""The shape of the built vornalis.dll as a Windows DLL, read from the PE file
itself (pefile) and its code disassembled (capstone):

- a PE32 i386 DLL with no time stamp, no symbols, a debug link, a version
  resource, at most 20 KiB;
- exactly the two exports at their ordinals;
- only KERNEL32.dll imported, and of it exactly the functions a run calls;
- nothing of a runtime that runs at load: no TLS directory, no .CRT section,
  an empty constructor list, no unwind tables, and an entry point whose code
  is nothing but "return TRUE" for a stdcall DllMain;
- code for the processors of the hosts' era: no cmov, fcomi, x87, MMX or SSE
  instruction in any executable section;
- the same bytes from a second clean build in another directory.

    /usr/bin/python3 tests/dll/check_dll.py BUILD_DIR [SECOND_BUILD_DIR]

pefile and capstone are Debian's python3-pefile and python3-capstone; run
under another interpreter that lacks them, the script runs itself again under
/usr/bin/python3.
"""
import os
import struct
import sys

try:
    import capstone
    import capstone.x86 as x86
    import pefile
except ImportError:
    if os.environ.get("VORNALIS_CHECK_DLL_REEXEC") != "1" and os.path.exists("/usr/bin/python3"):
        os.environ["VORNALIS_CHECK_DLL_REEXEC"] = "1"
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

# The KERNEL32.dll functions a run calls, and nothing else.
KERNEL32_FUNCTIONS = {
    "CloseHandle", "CreateFileA", "FreeLibrary", "GetDiskFreeSpaceA", "GetDriveTypeA",
    "GetModuleHandleA", "GetProcAddress", "GetStdHandle", "GetVolumeInformationA",
    "LoadLibraryA", "ReadFile", "SetEndOfFile", "SetFilePointer", "WriteFile",
}
MAX_SIZE = 20 * 1024

failures = []
checks = 0


def check(ok, what):
    global checks
    checks += 1
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def section_names(pe, data):
    """Section names; a long one ("/4") stands in the string table, which
    follows the (possibly empty) symbol table."""
    strings = pe.FILE_HEADER.PointerToSymbolTable + 18 * pe.FILE_HEADER.NumberOfSymbols
    names = []
    for s in pe.sections:
        name = s.Name.rstrip(b"\0").decode("latin-1")
        if name.startswith("/") and pe.FILE_HEADER.PointerToSymbolTable:
            at = strings + int(name[1:])
            name = data[at:data.index(b"\0", at)].decode("latin-1")
        names.append(name)
    return names


def version_info(pe):
    """(file version numbers, {key: value}) of the VERSIONINFO resource, or None."""
    if not hasattr(pe, "VS_FIXEDFILEINFO") or not pe.VS_FIXEDFILEINFO:
        return None
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = (fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
               fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF)
    strings = {}
    for info in getattr(pe, "FileInfo", []) or []:
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    strings[key.decode("latin-1")] = value.decode("latin-1")
    return numbers, strings


# ---------------------------------------------------------------- instructions

FORBIDDEN_GROUPS = {
    x86.X86_GRP_CMOV: "cmov", x86.X86_GRP_FPU: "x87", x86.X86_GRP_MMX: "MMX",
    x86.X86_GRP_3DNOW: "3DNow!", x86.X86_GRP_SSE1: "SSE", x86.X86_GRP_SSE2: "SSE2",
    x86.X86_GRP_SSE3: "SSE3", x86.X86_GRP_SSSE3: "SSSE3", x86.X86_GRP_SSE41: "SSE4.1",
    x86.X86_GRP_SSE42: "SSE4.2", x86.X86_GRP_SSE4A: "SSE4a", x86.X86_GRP_AVX: "AVX",
    x86.X86_GRP_AVX2: "AVX2", x86.X86_GRP_AVX512: "AVX-512",
}


def register_class(name):
    if name.startswith("st"):
        return "x87"
    if name.startswith("mm"):
        return "MMX"
    if name[:3] in ("xmm", "ymm", "zmm"):
        return "SSE"
    return None


def forbidden(insn):
    """Why an instruction cannot run on a Pentium MMX, K6 or early C3, or ''."""
    m = insn.mnemonic
    if m.startswith("cmov"):
        return "cmov"
    if m.startswith(("fcomi", "fucomi")):
        return "fcomi"
    # Every x87 instruction is spelled with a leading f (fld, fnstcw, fwait...).
    if m.startswith("f") or m in ("wait", "emms", "femms"):
        return "x87"
    for group in insn.groups:
        if group in FORBIDDEN_GROUPS:
            return FORBIDDEN_GROUPS[group]
    regs_read, regs_written = insn.regs_access()
    for reg in list(regs_read) + list(regs_written):
        kind = register_class(insn.reg_name(reg))
        if kind:
            return kind
    for op in insn.operands:
        if op.type == x86.X86_OP_REG:
            kind = register_class(insn.reg_name(op.reg))
            if kind:
                return kind
    return ""


def disassembler():
    md = capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_32)
    md.detail = True
    return md


def check_instructions(pe, image_base, skipped):
    """skipped: (rva, size) of data the linker put among the code."""
    md = disassembler()
    found = []
    undecodable = []
    for s in pe.sections:
        if not s.Characteristics & pefile.SECTION_CHARACTERISTICS["IMAGE_SCN_MEM_EXECUTE"]:
            continue
        code = s.get_data()[:s.Misc_VirtualSize]
        base = image_base + s.VirtualAddress
        at = 0
        while at < len(code):
            stop = len(code)
            for rva, size in skipped:
                start = rva - s.VirtualAddress
                if start <= at < start + size:
                    at = start + size
                elif at < start < stop:
                    stop = start
            if at >= len(code):
                break
            for insn in md.disasm(code[at:stop], base + at):
                why = forbidden(insn)
                if why:
                    found.append("%#x %s %s (%s)" % (insn.address, insn.mnemonic, insn.op_str, why))
                at = insn.address + insn.size - base
            if at < stop:
                # Capstone stops at bytes it cannot decode: they are no
                # instruction this check can clear, so they count against it.
                undecodable.append("%#x" % (base + at))
                at += 1
    check(not found, "no cmov, fcomi, x87, MMX or SSE instruction; found %d: %s"
          % (len(found), "; ".join(found[:10])))
    check(not undecodable, "every byte of the code decodes; undecodable at %s"
          % ", ".join(undecodable[:10]))


def entry_returns_true(pe, image_base):
    """Follows the entry point's code: it may only put a value into eax and
    return with `ret 0xc` (DllMain's three stdcall arguments); the value must
    be 1. Returns (ok, what was seen)."""
    rva = pe.OPTIONAL_HEADER.AddressOfEntryPoint
    if rva == 0:
        return False, "no entry point"
    code = pe.get_data(rva, 32)
    md = disassembler()
    eax = None
    pushed = []
    seen = []
    for insn in md.disasm(code, image_base + rva):
        seen.append("%s %s" % (insn.mnemonic, insn.op_str))
        ops = insn.operands

        def reg(i, ops=ops, insn=insn):
            return ops[i].type == x86.X86_OP_REG and insn.reg_name(ops[i].reg)

        def imm(i, ops=ops):
            return ops[i].type == x86.X86_OP_IMM and ops[i].imm & 0xFFFFFFFF

        m = insn.mnemonic
        if m == "nop":
            continue
        if m == "mov" and len(ops) == 2 and reg(0) == "eax" and imm(1) is not False:
            eax = imm(1)
        elif m in ("xor", "sub") and len(ops) == 2 and reg(0) == "eax" and reg(1) == "eax":
            eax = 0
        elif m == "inc" and len(ops) == 1 and reg(0) == "eax" and eax is not None:
            eax = (eax + 1) & 0xFFFFFFFF
        elif m == "or" and len(ops) == 2 and reg(0) == "eax" and imm(1) is not False \
                and eax is not None:
            eax |= imm(1)
        elif m == "push" and len(ops) == 1 and imm(0) is not False:
            pushed.append(imm(0))
        elif m == "pop" and len(ops) == 1 and reg(0) == "eax" and pushed:
            eax = pushed.pop()
        elif m == "ret":
            ok = len(ops) == 1 and imm(0) == 12 and not pushed and eax == 1
            return ok, "; ".join(seen)
        else:
            return False, "; ".join(seen)
    return False, "; ".join(seen) + " (no return)"


# ---------------------------------------------------------------- no runtime

def coff_symbols(path):
    """{name: rva} of the COFF symbol table of an image (the .debug file keeps
    it); a symbol's value there is its offset in its section."""
    data = open(path, "rb").read()
    pe = pefile.PE(data=data, fast_load=True)
    table = pe.FILE_HEADER.PointerToSymbolTable
    count = pe.FILE_HEADER.NumberOfSymbols
    strings = table + 18 * count
    symbols = {}
    i = 0
    while i < count:
        at = table + 18 * i
        raw = data[at:at + 8]
        value, section, _type, _cls, aux = struct.unpack_from("<IhHBB", data, at + 8)
        if raw[:4] == b"\0\0\0\0":
            offset = struct.unpack_from("<I", raw, 4)[0]
            end = data.index(b"\0", strings + offset)
            name = data[strings + offset:end].decode("latin-1")
        else:
            name = raw.rstrip(b"\0").decode("latin-1")
        if 1 <= section <= len(pe.sections):
            symbols[name] = pe.sections[section - 1].VirtualAddress + value
        i += 1 + aux
    return symbols


def function_lists(pe, symbols):
    """The constructor and destructor lists, which the linker lays out in the
    code section as -1, the entries, 0: {name: (rva, entries, size)}."""
    lists = {}
    for name in ("___CTOR_LIST__", "___DTOR_LIST__"):
        rva = symbols.get(name)
        if rva is None:
            continue
        words = []
        while True:
            word = struct.unpack("<I", pe.get_data(rva + 4 * len(words), 4))[0]
            words.append(word)
            if word == 0 or len(words) > 1024:
                break
        lists[name] = (rva, words[1:-1] if words[0] == 0xFFFFFFFF else words, 4 * len(words))
    return lists


# ---------------------------------------------------------------- main

def main():
    build = sys.argv[1]
    dll = os.path.join(build, "vornalis.dll")
    data = open(dll, "rb").read()
    pe = pefile.PE(data=data)
    base = pe.OPTIONAL_HEADER.ImageBase

    check(pe.FILE_HEADER.Machine == 0x14C, "machine is i386 (0x14c), got %#x" % pe.FILE_HEADER.Machine)
    check(pe.OPTIONAL_HEADER.Magic == 0x10B, "optional header is PE32 (0x10b), got %#x"
          % pe.OPTIONAL_HEADER.Magic)
    check(pe.FILE_HEADER.Characteristics & 0x2000, "the DLL flag is set")
    check(pe.FILE_HEADER.TimeDateStamp == 0, "no time stamp in the PE header, got %#x"
          % pe.FILE_HEADER.TimeDateStamp)
    check(len(data) <= 64 * 1024, "size %d bytes within 64 KiB" % len(data))
    check(len(data) <= MAX_SIZE, "size %d bytes within %d" % (len(data), MAX_SIZE))
    # Windows 2000 and XP refuse an image that asks for a later subsystem.
    oh = pe.OPTIONAL_HEADER
    check((oh.MajorSubsystemVersion, oh.MinorSubsystemVersion) <= (5, 0)
          and (oh.MajorOperatingSystemVersion, oh.MinorOperatingSystemVersion) <= (5, 0),
          "subsystem and OS version at most 5.0, got %d.%d and %d.%d"
          % (oh.MajorSubsystemVersion, oh.MinorSubsystemVersion,
             oh.MajorOperatingSystemVersion, oh.MinorOperatingSystemVersion))
    names = section_names(pe, data)
    check(not any(n.startswith(".debug") for n in names), "no debug sections: %s" % names)
    check(".gnu_debuglink" in names, "a debug link to vornalis.dll.debug")
    check(pe.FILE_HEADER.NumberOfSymbols == 0, "no symbols, got %d" % pe.FILE_HEADER.NumberOfSymbols)

    # Exports.
    exports = []
    ordinal_base = None
    if hasattr(pe, "DIRECTORY_ENTRY_EXPORT"):
        ordinal_base = pe.DIRECTORY_ENTRY_EXPORT.struct.Base
        exports = [(e.ordinal, e.name.decode() if e.name else None)
                   for e in pe.DIRECTORY_ENTRY_EXPORT.symbols]
    check(sorted(exports) == [(1, "MainPlugInFunc"), (2, "GetDLLVersionInfo")],
          "exactly MainPlugInFunc @1 and GetDLLVersionInfo @2, got %s" % exports)
    check(ordinal_base == 1, "ordinal base 1, got %s" % ordinal_base)

    # Imports: KERNEL32.dll alone, exactly the functions a run calls, none by
    # ordinal, nothing loaded late or bound.
    imports = {}
    for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []):
        imports[entry.dll.decode()] = [i.name.decode() if i.name else "#%d" % i.ordinal
                                       for i in entry.imports]
    check(list(imports) == ["KERNEL32.dll"], "imports only KERNEL32.dll, got %s" % list(imports))
    got = set(imports.get("KERNEL32.dll", []))
    check(got == KERNEL32_FUNCTIONS, "KERNEL32.dll functions are exactly the run's; extra %s, "
          "missing %s" % (sorted(got - KERNEL32_FUNCTIONS), sorted(KERNEL32_FUNCTIONS - got)))
    check(not hasattr(pe, "DIRECTORY_ENTRY_DELAY_IMPORT"), "no delay-load imports")
    check(not hasattr(pe, "DIRECTORY_ENTRY_BOUND_IMPORT"), "no bound imports")

    # Nothing of a runtime runs at load.
    tls = pe.OPTIONAL_HEADER.DATA_DIRECTORY[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_TLS"]]
    check(tls.VirtualAddress == 0 and tls.Size == 0, "no TLS directory, got rva %#x size %#x"
          % (tls.VirtualAddress, tls.Size))
    check(".tls" not in names, "no .tls section")
    check(".CRT" not in names, "no .CRT section")
    check(".eh_frame" not in names, "no unwind tables (.eh_frame)")
    debug = dll + ".debug"
    lists = function_lists(pe, coff_symbols(debug)) if os.path.exists(debug) else {}
    check("___CTOR_LIST__" in lists, "the constructor list is found through %s" % debug)
    for name, (_, entries, _) in sorted(lists.items()):
        check(not entries, "%s holds no function, got %s" % (name, ["%#x" % e for e in entries]))
    ok, seen = entry_returns_true(pe, base)
    check(ok, "the entry point only returns TRUE (ret 0xc): %s" % seen)

    # The processors of the hosts' era.
    check_instructions(pe, base, [(rva, size) for rva, _, size in lists.values()])

    version = version_info(pe)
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
            a = open(os.path.join(build, name), "rb").read()
            b = open(os.path.join(sys.argv[2], name), "rb").read()
            check(a == b, "%s: the same bytes from two clean builds" % name)

    print("dll: %d passed, %d failed (%d bytes)" % (checks - len(failures), len(failures), len(data)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
