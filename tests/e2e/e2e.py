#!/usr/bin/env python3
"""End-to-end runs of vornalis.dll inside the reference host under Wine.

    python3 tests/e2e/e2e.py --build BUILD_DIR [--case SUBSTRING] [--keep] [--verbose]

BUILD_DIR is the cross build: vornalis.dll at its top, vhost.exe and the host
libraries in tests/host. Everything happens in one private Wine prefix inside a
temporary directory: drive letters are symlinks in dosdevices to directories
made here (tmpfs mounts when we are root and mounting works, for exact sizes),
labels and serials come from .windows-label / .windows-serial, drive types from
the registry. The prefix's own wineserver is stopped at the end, the mounts are
released and the directory is removed, whatever happened.

A case is a function taking the Harness; it raises CaseFailure to fail. Add one
with @case, or register a table of rows with add_rows(). The last line printed
is "e2e: N passed, M failed"; the exit status is non-zero when M > 0.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

PREFIX = "VORNALIS : "
CRLF = b"\r\n"
BANNER_2 = "Disk Statistic Plugin for Orvane 2.7"
NO_DRIVE = [
    "All options failed. Can`t retreive information from params. Read documentation",
    "Plug`in aborted",
]
VOLUME_FAILED = "Error: WinApi GetVolumeInformation filed when has call for "
HOST_RESULT_OK = "vhost: result 21"
RUN_TIMEOUT = 120

# One console line whose text after the prefix is the plug-in's own choice.
ANY_LINE = object()


class CaseFailure(Exception):
    pass


class SetupError(Exception):
    pass


def check(condition, message):
    if not condition:
        raise CaseFailure(message)


def show(data, limit=600):
    text = repr(data)
    return text if len(text) <= limit else text[:limit] + "...(%d bytes)" % len(data)


def winpath(path):
    """The Windows name of a Unix path, through the prefix's Z: drive (/)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# ---------------------------------------------------------------------------
# Drives of the prefix.

class Drive:
    def __init__(self, letter, kind, label=None, serial=None, tmpfs=False):
        self.letter = letter      # lower case, as in dosdevices
        self.kind = kind          # registry drive type: hd, cdrom, ... or None: no link
        self.label = label
        self.serial = serial
        self.want_tmpfs = tmpfs
        self.path = None
        self.mounted = False

    @property
    def root(self):
        return self.letter.upper() + ":\\"


# M: and N: fixed (tmpfs when possible), O: a cdrom, P: fixed with a label too
# long for the 250-byte volume-name buffer, Q: not mapped at all. P's label stays
# below 256 characters: from 256 on, Wine's mount manager itself crashes and then
# every drive of the prefix loses its label, serial and registry type.
DRIVES = [
    Drive("m", "hd", label="VORNDATA", serial="1234ABCD", tmpfs=True),
    Drive("n", "hd", label="SECOND", serial="0BADF00D", tmpfs=True),
    Drive("o", "cdrom", label="DISC", serial="00C0FFEE"),
    Drive("p", "hd", label="L" * 252, serial="5EED5EED"),
    Drive("q", None),
]


# ---------------------------------------------------------------------------
# The harness.

class Harness:
    def __init__(self, build, verbose=False, keep=False):
        self.build = os.path.abspath(build)
        self.verbose = verbose
        self.keep = keep
        self.dll = os.path.join(self.build, "vornalis.dll")
        self.host_dir = os.path.join(self.build, "tests", "host")
        self.vhost = os.path.join(self.host_dir, "vhost.exe")
        self.root = None
        self.prefix = None
        self.env = None
        self.notice = None          # text of the third banner line, learned from the first run
        self.tmpfs = False          # whether the fixed drives M: and N: are tmpfs mounts
        self.drives = {d.letter: d for d in DRIVES}
        self.case_dirs = 0
        self.reference_console = None   # stdout of the default full run, once made

    # -- set-up and tear-down ------------------------------------------------

    def setup(self):
        for path in (self.dll, self.vhost, self.host_library("vhostlib")):
            if not os.path.isfile(path):
                raise SetupError("missing %s (build the cross targets first)" % path)
        self.root = tempfile.mkdtemp(prefix="vornalis-e2e-")
        self.prefix = os.path.join(self.root, "prefix")
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env = env

        started = time.monotonic()
        self.command(["wine", "wineboot", "-i"], "making the prefix")
        self.stop_server()
        self.log("prefix made in %.1f s" % (time.monotonic() - started))

        dosdevices = os.path.join(self.prefix, "dosdevices")
        for d in DRIVES:
            if d.kind is None:
                continue
            d.path = os.path.join(self.root, "drive-" + d.letter)
            os.mkdir(d.path)
            if d.want_tmpfs:
                d.mounted = self.mount_tmpfs(d.path)
            # Read when the server starts, so written before it runs again.
            if d.label is not None:
                with open(os.path.join(d.path, ".windows-label"), "w") as f:
                    f.write(d.label + "\n")
            if d.serial is not None:
                with open(os.path.join(d.path, ".windows-serial"), "w") as f:
                    f.write(d.serial + "\n")
            link = os.path.join(dosdevices, d.letter + ":")
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(d.path, link)
        for d in DRIVES:
            if d.kind is not None:
                self.command(["wine", "reg", "add", "HKLM\\Software\\Wine\\Drives", "/v",
                              d.letter + ":", "/d", d.kind, "/f"], "setting the type of " + d.root)
        self.tmpfs = all(d.mounted for d in DRIVES if d.want_tmpfs)
        # The drive types take effect with a new server.
        self.stop_server()

    def mount_tmpfs(self, path):
        if os.geteuid() != 0:
            return False
        try:
            r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", path],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            return False
        if r.returncode != 0:
            self.log("tmpfs mount failed, plain directory instead: " + r.stderr.decode(errors="replace").strip())
        return r.returncode == 0

    def teardown(self):
        if self.prefix is not None and os.path.isdir(self.prefix):
            self.stop_server()
        for d in DRIVES:
            if d.mounted:
                r = subprocess.run(["umount", d.path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                if r.returncode != 0:
                    subprocess.run(["umount", "-l", d.path], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                d.mounted = False
        if self.root is not None:
            if self.keep:
                print("e2e: kept " + self.root)
            else:
                shutil.rmtree(self.root, ignore_errors=True)

    def stop_server(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=60)
        subprocess.run(["wineserver", "-w"], env=self.env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, timeout=60)

    def command(self, argv, what):
        r = subprocess.run(argv, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=RUN_TIMEOUT)
        if r.returncode != 0:
            raise SetupError("%s: %s exited %d: %s" % (what, " ".join(argv), r.returncode,
                                                       r.stderr.decode(errors="replace")[-400:]))
        return r

    def log(self, text):
        if self.verbose:
            print("e2e: " + text)

    # -- running the host ------------------------------------------------------

    def host_library(self, name):
        return os.path.join(self.host_dir, name + ".dll")

    def case_dir(self, name):
        """A fresh current directory for one run, holding an existing result file."""
        self.case_dirs += 1
        path = os.path.join(self.root, "cases", "%03d-%s" % (self.case_dirs, re.sub(r"\W", "_", name)))
        os.makedirs(path)
        with open(os.path.join(path, "result.txt"), "wb") as f:
            f.write(b"Orvane results" + CRLF)
        return path

    def run_host(self, args, cwd, plugin=None):
        """vhost.exe with the plug-in and args, in cwd: (stdout bytes, stderr text, exit code)."""
        argv = ["wine", self.vhost]
        if plugin is not False:
            argv += ["--plugin", winpath(plugin or self.dll)]
        argv += list(args)
        try:
            r = subprocess.run(argv, cwd=cwd, env=self.env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise CaseFailure("vhost did not finish within %d s: %s" % (RUN_TIMEOUT, " ".join(argv)))
        err = r.stderr.decode("latin-1")
        if self.verbose:
            sys.stdout.write("".join("    | " + line + "\n" for line in err.splitlines()))
        return r.stdout, err, r.returncode

    def full_run_args(self, cwd, drives="M:\\", mode="2", legend="1"):
        return ["--drives", drives, "--mode", mode, "--legend", legend,
                "--result", winpath(os.path.join(cwd, "result.txt"))]

    def run_case(self, name, drives="M:\\", extra=(), mode="2", legend="1"):
        cwd = self.case_dir(name)
        return self.run_host(self.full_run_args(cwd, drives, mode, legend) + list(extra), cwd)

    # -- expectations ----------------------------------------------------------

    def expect_host_ok(self, err, code):
        """vhost saw every check pass and the result 21 on every call."""
        lines = [line for line in err.splitlines() if line.startswith("vhost: ")]
        failures = [line for line in lines if line.startswith("vhost: FAIL")]
        check(not failures, "host checks failed: " + " | ".join(failures))
        check(lines and lines[-1] == HOST_RESULT_OK,
              "host's last line is %r, expected %r; stderr: %s"
              % (lines[-1] if lines else None, HOST_RESULT_OK, show(err)))
        check(code == 0, "vhost exited %d; stderr: %s" % (code, show(err)))

    def banner(self, out):
        """The three banner messages; the third one's text is learned from the first run."""
        if self.notice is None:
            lines = out.split(CRLF)
            check(len(lines) >= 4 and lines[2].startswith(PREFIX.encode()),
                  "no third banner line in %s" % show(out))
            notice = lines[2][len(PREFIX):].decode("latin-1")
            check(notice.strip() != "" and "\r" not in notice and "\n" not in notice,
                  "third banner line %r has no notice text" % lines[2])
            self.notice = notice
            self.log("banner notice: %r" % notice)
        return ["Starting", BANNER_2, self.notice]

    def expect_console(self, out, messages, banner=True):
        """stdout is exactly these console lines (after the banner), each ended by CR LF.
        An ANY_LINE entry matches one line with the prefix and any text."""
        expected = (self.banner(out) if banner else []) + list(messages)
        check(out.endswith(CRLF) or (not out and not expected),
              "console output does not end with CR LF: %s" % show(out))
        seen = out.split(CRLF)[:-1] if out else []
        for i, (want, got) in enumerate(zip(expected, seen)):
            if want is ANY_LINE:
                ok = got.startswith(PREFIX.encode()) and b"\r" not in got and b"\n" not in got
                want_text = "%r followed by any text" % PREFIX
            else:
                want_bytes = (PREFIX + want).encode("latin-1")
                ok = got == want_bytes
                want_text = show(want_bytes + CRLF)
            check(ok, "console line %d: expected %s, seen %s; whole output: %s"
                  % (i + 1, want_text, show(got + CRLF), show(out)))
        check(len(seen) == len(expected),
              "console has %d lines, expected %d; whole output: %s"
              % (len(seen), len(expected), show(out)))
        if ANY_LINE not in expected:
            joined = b"".join((PREFIX + m).encode("latin-1") + CRLF for m in expected)
            check(out == joined, "console output: expected %s, seen %s" % (show(joined), show(out)))


# ---------------------------------------------------------------------------
# Cases.

CASES = []


def case(fn):
    CASES.append((fn.__name__, fn))
    return fn


def add_rows(name, rows, body):
    """One case per row of a table: body(harness, *row[1:]); row[0] names the row."""
    for row in rows:
        CASES.append(("%s[%s]" % (name, row[0]), lambda h, row=row: body(h, *row[1:])))


@case
def drives_answer_as_set_up(h):
    """The fixture itself: drive types, labels, serials, the failing volume query and,
    on tmpfs, the exact geometry that the size checks rely on."""
    roots = [d.root for d in DRIVES]
    args = []
    for root in roots:
        args += ["--probe", root]
    _, err, code = h.run_host(args, h.case_dir("probe"), plugin=False)
    check(code == 0, "vhost --probe exited %d: %s" % (code, show(err)))
    probes = {}
    for line in err.splitlines():
        m = re.match(r"vhost: probe (\S+) (.*)$", line)
        if m:
            probes[m.group(1)] = m.group(2)
    problems = []
    for d in DRIVES:
        answer = probes.get(d.root, "")
        want_type = {"hd": 3, "cdrom": 5, None: 1}[d.kind]
        if not re.match(r"type=%d\b" % want_type, answer):
            problems.append("%s: expected type=%d, seen %r" % (d.root, want_type, answer))
        if d.kind == "hd" and len(d.label) > 249:
            if "volume=failed" not in answer:
                problems.append("%s: volume query should fail, seen %r" % (d.root, answer))
        elif d.kind is not None:
            want = "volume=ok serial=%s " % d.serial.upper()
            if want not in answer or not answer.split(" label=", 1)[-1].startswith(d.label):
                problems.append("%s: expected %slabel=%s, seen %r" % (d.root, want, d.label, answer))
        if d.mounted and not re.search(r" spc=8 bps=512 freeclusters=\d+ totalclusters=2048\b", answer):
            problems.append("%s: tmpfs of 8 MiB should give 8 x 512 x 2048, seen %r" % (d.root, answer))
    check(not problems, "; ".join(problems))


def _console_run(h, name, drives, messages, extra=()):
    out, err, code = h.run_case(name, drives=drives, extra=extra)
    h.expect_console(out, messages)
    h.expect_host_ok(err, code)


@case
def full_run_on_one_fixed_drive(h):
    out, err, code = h.run_case("full")
    h.expect_console(out, ["Done"])
    h.expect_host_ok(err, code)


@case
def no_fixed_drive_among_cdrom_and_missing_letter(h):
    out, err, code = h.run_case("nodrive", drives="O:\\,Q:\\")
    h.expect_console(out, NO_DRIVE)
    h.expect_host_ok(err, code)


@case
def cdrom_between_fixed_drives_is_skipped_silently(h):
    out, err, code = h.run_case("mixed", drives="M:\\,O:\\,N:\\")
    h.expect_console(out, ["Done"])
    h.expect_host_ok(err, code)


# A failing volume query prints its line and skips only that drive.
add_rows("failing_volume_query", [
    ("after_good_drive", "M:\\,P:\\", [VOLUME_FAILED + "P:\\", "Done"]),
    ("before_good_drive", "P:\\,M:\\", [VOLUME_FAILED + "P:\\", "Done"]),
    ("only_drive", "P:\\", [VOLUME_FAILED + "P:\\"] + NO_DRIVE),
], lambda h, drives, messages: _console_run(h, "volfail", drives, messages))


# Without a usable host library the plug-in says so in one line of its own and
# still returns 21 to a host that stays alive.
add_rows("incomplete_host_library", [
    ("no_SetDllPluginNfo", "vhostlib_no_nfo"),
    ("no_SetCharsCh", "vhostlib_no_chars"),
    ("no_WritePluginCaption", "vhostlib_no_caption"),
    ("null_char_table", "vhostlib_null_chars"),
    ("missing_file", None),
], lambda h, lib: _incomplete_library(h, lib))


def _incomplete_library(h, lib):
    path = h.host_library(lib) if lib else os.path.join(h.root, "no-such-library.dll")
    if lib:
        check(os.path.isfile(path), "missing " + path)
    out, err, code = h.run_case("hostlib", extra=["--hostlib", winpath(path)])
    h.expect_console(out, [ANY_LINE])
    h.expect_host_ok(err, code)


add_rows("frame_table", [(name, name) for name in ("cp437", "letters", "bytes")],
         lambda h, frame: _console_run(h, "frame", "M:\\", ["Done"], ["--frame", frame]))


@case
def version_record(h):
    cwd = h.case_dir("version")
    dump = os.path.join(cwd, "version.bin")
    out, err, code = h.run_host(["--dump-version", winpath(dump)] + h.full_run_args(cwd), cwd)
    h.expect_host_ok(err, code)
    with open(dump, "rb") as f:
        v = f.read()
    check(len(v) == 516, "version record dump has %d bytes" % len(v))
    check(v[0:5] == b"\x042700", "VersionText: expected %s, seen %s" % (show(b"\x042700"), show(v[0:5])))
    lead = (BANNER_2 + " ").encode()
    n = v[256]
    description = v[257:257 + n]
    check(n > len(lead) and description.startswith(lead),
          "DescriptionText: expected length > %d and text starting %s, seen length %d text %s"
          % (len(lead), show(lead), n, show(description)))
    check(v[512:516] == (22).to_bytes(4, "little"),
          "PluginCode: expected 16 00 00 00, seen %s" % v[512:516].hex(" "))


def _expected_info(echo1, echo2):
    info = bytearray(1024)
    for offset, text in ((0x000, echo1), (0x100, echo2)):
        data = text.encode("latin-1")[:255]
        info[offset] = len(data)
        info[offset + 1:offset + 1 + len(data)] = data
    return bytes(info)


def _info_block(h, echo1, echo2, fill):
    cwd = h.case_dir("info")
    dump = os.path.join(cwd, "info.bin")
    extra = ["--echo1", echo1, "--echo2", echo2, "--dump-info", winpath(dump)]
    if fill is not None:
        extra += ["--fill", "0x%02X" % fill]
    out, err, code = h.run_host(h.full_run_args(cwd) + extra, cwd)
    h.expect_host_ok(err, code)
    with open(dump, "rb") as f:
        got = f.read()
    want = _expected_info(echo1, echo2)
    check(len(got) == 1024, "info block dump has %d bytes" % len(got))
    diff = [i for i in range(1024) if got[i] != want[i]]
    if diff:
        first = diff[0]
        raise CaseFailure("info block differs at %d byte(s), first at 0x%03X: expected 0x%02X, seen "
                          "0x%02X; seen bytes 0x000..0x00F %s, 0x100..0x10F %s"
                          % (len(diff), first, want[first], got[first], got[0:16].hex(" "),
                             got[256:272].hex(" ")))


_LONG1 = "".join(chr(0x21 + i % 94) for i in range(255))
_LONG2 = "".join(chr(0x7E - i % 94) for i in range(200))
# The slack behind each echo text is filled; the block must carry zero there.
add_rows("info_block", [
    ("AB_and_empty", "AB", "", None),
    ("long_texts_with_fill_CC", _LONG1, _LONG2, 0xCC),
    ("empty_and_short_with_fill_FF", "", "xyz", 0xFF),
], _info_block)


def _same_console_as_default(h, extra):
    if h.reference_console is None:
        out, err, code = h.run_case("reference")
        h.expect_host_ok(err, code)
        h.expect_console(out, ["Done"])
        h.reference_console = out
    out, err, code = h.run_case("variation", extra=extra)
    check(out == h.reference_console, "console output differs from the default run: expected %s, seen %s"
          % (show(h.reference_console), show(out)))
    h.expect_host_ok(err, code)


# Bytes the plug-in must not depend on.
add_rows("unread_inputs_leave_run_unchanged", [
    ("fill_AA", ["--fill", "0xAA"]),
    ("fill_FF_misaligned", ["--fill", "0xFF", "--misalign", "3"]),
    ("value700_FFFFFFFF", ["--value700", "0xFFFFFFFF"]),
    ("value700_12345678", ["--value700", "0x12345678"]),
    ("unused_arg_DEADBEEF", ["--unused-arg", "0xDEADBEEF"]),
    ("unused_arg_1", ["--unused-arg", "1"]),
], _same_console_as_default)


@case
def control_word_kept_at_53_bit_precision(h):
    _console_run(h, "fpu53", "M:\\", ["Done"], ["--fpu53"])


@case
def three_runs_in_one_load(h):
    out, err, code = h.run_case("repeat", extra=["--repeat", "3"])
    one = h.banner(out) + ["Done"]
    h.expect_console(out, one * 3, banner=False)
    h.expect_host_ok(err, code)


@case
def exports_and_imports(h):
    r = subprocess.run(["i686-w64-mingw32-objdump", "-p", h.dll], stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    check(r.returncode == 0, "objdump failed: " + r.stderr.decode(errors="replace"))
    text = r.stdout.decode("latin-1")
    base = re.search(r"Ordinal Base\s+(\d+)", text)
    count = re.search(r"Number in:\s*\n\s*Export Address Table\s+([0-9a-fA-F]+)", text)
    names = re.search(r"\[Ordinal/Name Pointer\] Table\n((?:\s+\[\s*\d+\]\s+\S+\n)*)", text)
    check(base and count and names, "no export table in objdump output")
    exports = {name: int(index) + int(base.group(1))
               for index, name in re.findall(r"\[\s*(\d+)\]\s+(\S+)", names.group(1))}
    want = {"MainPlugInFunc": 1, "GetDLLVersionInfo": 2}
    check(exports == want, "exports (name: ordinal) expected %s, seen %s" % (want, exports))
    check(int(count.group(1), 16) == 2,
          "export address table has %d entries, expected 2" % int(count.group(1), 16))
    dlls = re.findall(r"DLL Name:\s*(\S+)", text)
    allowed = {"kernel32.dll", "msvcrt.dll"}
    check(dlls and all(d.lower() in allowed for d in dlls),
          "imported DLLs %s, allowed only %s" % (dlls, sorted(allowed)))


@case
def file_type(h):
    r = subprocess.run(["file", "-b", h.dll], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    kind = r.stdout.decode(errors="replace").strip()
    check(re.match(r"PE32 executable\b", kind) and "Intel 80386" in kind and "(DLL)" in kind,
          "file says %r, expected PE32 ... (DLL) ... Intel 80386" % kind)


# ---------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the cross build directory")
    parser.add_argument("--case", action="append", default=[],
                        help="run only cases whose name contains this text (repeatable)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary directory")
    parser.add_argument("--verbose", action="store_true", help="show the host's stderr")
    options = parser.parse_args()

    selected = [(n, f) for n, f in CASES if not options.case or any(c in n for c in options.case)]
    h = Harness(options.build, verbose=options.verbose, keep=options.keep)
    passed = failed = 0
    try:
        h.setup()
        print("e2e: drives M: and N: are %s" % ("tmpfs" if h.tmpfs else "plain directories"))
        for name, fn in selected:
            try:
                fn(h)
            except CaseFailure as e:
                failed += 1
                print("FAIL %s: %s" % (name, e))
            except Exception as e:  # a fault in the harness counts as a failed case
                failed += 1
                print("FAIL %s: harness error %s: %s" % (name, type(e).__name__, e))
            else:
                passed += 1
                print("ok   %s" % name)
    except SetupError as e:
        failed += 1
        print("FAIL setup: %s" % e)
    except Exception as e:
        failed += 1
        print("FAIL setup: %s: %s" % (type(e).__name__, e))
    finally:
        h.teardown()
    print("e2e: %d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
