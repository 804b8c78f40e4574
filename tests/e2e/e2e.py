#!/usr/bin/env python3
"""End-to-end runs of vornalis.dll inside the reference host under Wine.

    python3 tests/e2e/e2e.py --build BUILD_DIR [--case SUBSTRING] [--keep] [--verbose]

BUILD_DIR is the cross build: vornalis.dll at its top, vhost.exe, vhold.exe and
the host libraries in tests/host. Everything happens in one private Wine prefix
inside a temporary directory: drive letters are symlinks in dosdevices to
directories made here (tmpfs mounts when we are root and mounting works, for
exact sizes), labels and serials come from .windows-label / .windows-serial,
drive types from the registry. The prefix's wineserver is kept running for the
whole session (a fresh server for every run costs seconds), and it is stopped
at the end, the mounts are released and the directory is removed, whatever
happened. Cases about read-only files need Wine run by an ordinary user: run
as root, the harness makes a second prefix for uid 65534 when such a case runs.

Run by an ordinary user, the harness starts itself again inside a user and
mount namespace of its own (unshare --user --map-root-user --mount), where it
is root of that namespace: the tmpfs drives mount there without privileges
and vanish with it. (Debian's Wine makes its server directory under a fresh
name in TMPDIR, so uid 0 of the namespace meets no directory of the machine's
root there.) The read-only cases then run in a nested user namespace that
maps the same user to a non-zero uid, without capabilities. Where the kernel refuses user
namespaces (or with --no-userns) the cases that need tmpfs sizes are skipped,
and the closing line says how many and why.

The PE checks read the DLL with pefile (Debian's python3-pefile). When the
interpreter running this file lacks it (a pyenv python3 on the PATH), the
harness runs itself again under /usr/bin/python3.

A case is a function taking the Harness; it raises CaseFailure to fail, or
CaseSkipped when this machine cannot give what it needs (tmpfs sizes, a user
to switch to). Add one with @case, or register a table of rows with
add_rows(). Whole result files are compared with pieces kept in
tests/e2e/expected (see the README there); a failing comparison names the
expected file and line the differing text comes from. The last line printed
is "e2e: N passed, M failed" (", K skipped" and the reason follow when cases
were skipped); the exit status is non-zero when M > 0.
"""

import argparse
import contextlib
import os
import re
import select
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
OPEN_FAILED = "Error open result file. Aborted"
HISTORY_FAILED = "Error : can`t create disk data file"
HOST_LIBRARY_MISSING = "Error: can`t load host library, run aborted: "
MANY_PIECES = "Drive list holds more than 40 entries, the rest is ignored"
MANY_FIXED = "More than 32 fixed drives, the rest is ignored"
CAPTION_SIZE = b"Disk size statistics"
CAPTION_INFO = b"Disk information"
HISTORY_FILE = "savedrv.qdx"
HEAD = b"HEAD" + CRLF
RUN_TIMEOUT = 120
HOLD_TIMEOUT = 60
EXPECTED_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "expected")
# The unprivileged user for read-only files (Wine run as root writes them anyway).
NOBODY = 65534
# Inside the harness's own user namespace, the identity of the nested one that
# runs the read-only cases: the invoking user under a uid that is not 0.
NESTED_UID = 1000
# Set in the environment of the harness started again inside its namespace.
USERNS_ENV = "VORNALIS_E2E_USERNS"
# Debian's interpreter, which sees python3-pefile.
SYSTEM_PYTHON = "/usr/bin/python3"
REEXEC_ENV = "VORNALIS_E2E_REEXEC"
REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

try:
    import pefile
except ImportError:
    pefile = None

# One console line whose text after the prefix is the plug-in's own choice.
ANY_LINE = object()


class CaseFailure(Exception):
    pass


class CaseSkipped(Exception):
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
    def __init__(self, letter, kind, label=None, serial=None, tmpfs=False, filler=0,
                 free_clusters=None):
        self.letter = letter      # lower case, as in dosdevices
        self.kind = kind          # registry drive type: hd, cdrom, ... or None: no link
        self.label = label
        self.serial = serial
        self.want_tmpfs = tmpfs
        self.filler = filler      # bytes of a file that takes up room on the drive
        self.free_clusters = free_clusters  # what the tmpfs answers, as the expected files have it
        self.path = None
        self.mounted = False

    @property
    def root(self):
        return self.letter.upper() + ":\\"


# M: and N: fixed (tmpfs when possible), O: a cdrom, P: fixed with a label too
# long for the 250-byte volume-name buffer, Q: not mapped at all. P's label stays
# below 256 characters: from 256 on, Wine's mount manager itself crashes and then
# every drive of the prefix loses its label, serial and registry type.
# On an 8 MiB tmpfs (2048 clusters of 4096 bytes) the label and serial files take
# one cluster each; N: holds 40 KiB more, so the two drives differ in free size
# and a record taken for the wrong drive shows in the size table.
DRIVES = [
    Drive("m", "hd", label="VORNDATA", serial="1234ABCD", tmpfs=True, free_clusters=2046),
    Drive("n", "hd", label="SECOND", serial="0BADF00D", tmpfs=True, filler=40960,
          free_clusters=2036),
    Drive("o", "cdrom", label="DISC", serial="00C0FFEE"),
    Drive("p", "hd", label="L" * 252, serial="5EED5EED"),
    Drive("q", None),
]


# ---------------------------------------------------------------------------
# Wine processes.

def quiet_run(argv, env, timeout=RUN_TIMEOUT):
    """A Wine command whose output nobody reads. Its standard handles are the
    null device: processes it starts for the prefix (services.exe and the like)
    inherit them and outlive it, and must hold no pipe of ours open."""
    return subprocess.run(argv, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=timeout)


def start_server(env, as_user=()):
    """The prefix's wineserver, kept running until it is stopped, with the
    prefix's own processes started once by a throw-away command."""
    quiet_run(list(as_user) + ["wineserver", "-p"], env)
    quiet_run(list(as_user) + ["wine", "cmd", "/c", "exit"], env)


def stop_server(env, as_user=()):
    for flag in ("-k", "-w"):
        subprocess.run(list(as_user) + ["wineserver", flag], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)


def run_wine(argv, cwd, env):
    """(stdout bytes, stderr text, exit code) of one run. The output goes
    through files, so that no process left behind can keep the run waiting."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        try:
            r = subprocess.run(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=out,
                               stderr=err, timeout=RUN_TIMEOUT)
        except subprocess.TimeoutExpired:
            raise CaseFailure("did not finish within %d s: %s" % (RUN_TIMEOUT, " ".join(argv)))
        out.seek(0)
        err.seek(0)
        return out.read(), err.read().decode("latin-1"), r.returncode


def read_line(stream, timeout):
    """One line from a pipe, or what arrived before the timeout or the end."""
    data = b""
    deadline = time.monotonic() + timeout
    fd = stream.fileno()
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            break
        chunk = os.read(fd, 1)
        if not chunk:
            break
        data += chunk
    return data


def parse_probes(err):
    """vhost --probe answers: root -> (whole answer text, {field: value})."""
    probes = {}
    for line in err.splitlines():
        m = re.match(r"vhost: probe (\S+) (.*)$", line)
        if m:
            probes[m.group(1)] = (m.group(2), dict(re.findall(r"(\w+)=(\S*)", m.group(2))))
    return probes


# ---------------------------------------------------------------------------
# Expected result files.

_pieces = {}
# The pieces the running case has used, in order: a failing comparison looks
# for its expected line among them.
case_pieces = []


def piece(name):
    """The bytes of an expected piece: LF lines become CR LF lines, \\xHH a byte."""
    if name not in case_pieces:
        case_pieces.append(name)
    if name not in _pieces:
        with open(os.path.join(EXPECTED_DIR, name), encoding="ascii") as f:
            text = f.read()
        lines = text.split("\n")
        if lines[-1] != "" or any(line != line.rstrip(" ") for line in lines):
            raise SetupError("expected piece %s: no line end at its end, or trailing blanks" % name)
        data = re.sub(r"\\x([0-9A-Fa-f]{2})", lambda m: chr(int(m.group(1), 16)), text)
        _pieces[name] = data.replace("\n", "\r\n").encode("latin-1")
    return _pieces[name]


def table_of(one_drive_table, rows):
    """A one-drive table with its single row repeated `rows` times."""
    lines = piece(one_drive_table).split(CRLF)[:-1]
    if len(lines) != 5:
        raise SetupError("%s is not a one-drive table" % one_drive_table)
    return CRLF.join(lines[:3] + [lines[3]] * rows + lines[4:]) + CRLF


def section(caption, table, legend=None):
    """One section as it lands in the result file: the caption line the host
    writes, an empty line, the table, the legend block if any, an empty line."""
    return caption + CRLF + CRLF + table + (legend or b"") + CRLF


def sections(mode, legend, size_table, info_table):
    """What a run appends for a report mode and legend flag (as numbers):
    1 the size statistics, 2 both, 3 the disk information."""
    out = b""
    if mode in (1, 2):
        out += section(CAPTION_SIZE, piece(size_table), piece("legend-size.txt") if legend > 0 else None)
    if mode in (2, 3):
        out += section(CAPTION_INFO, piece(info_table), piece("legend-info.txt") if legend > 0 else None)
    return out


def expected_path(name):
    return os.path.relpath(os.path.join(EXPECTED_DIR, name), REPO_ROOT)


def as_piece_line(line):
    """A line of a result file as an expected piece writes it: bytes outside
    printable ASCII as \\xHH."""
    return "".join(chr(b) if 0x20 <= b < 0x7F else "\\x%02X" % b for b in line)


def where_expected(line):
    """Where the pieces the running case used hold this expected line: the
    file under tests/e2e/expected and the line numbers; or, when none holds
    it, the pieces the expectation was built from."""
    found = []
    for name in case_pieces:
        numbers = [str(i + 1) for i, l in enumerate(piece(name).split(CRLF)[:-1]) if l == line]
        if numbers:
            found.append("%s line %s" % (expected_path(name), ", ".join(numbers)))
    if found:
        return "the expected line is " + "; ".join(found)
    if case_pieces:
        return "the expected text is built from " + ", ".join(expected_path(n) for n in case_pieces)
    return None


def expect_bytes(what, got, want, from_pieces=False):
    """got == want, else a failure that shows the first line that differs and,
    when want was built from expected pieces, which file that line comes from."""
    if got == want:
        return
    if got is None:
        raise CaseFailure("%s is missing, expected %d bytes" % (what, len(want)))
    g, w = got.split(CRLF), want.split(CRLF)
    n = next((i for i in range(min(len(g), len(w))) if g[i] != w[i]), min(len(g), len(w)))
    message = ("%s differs (%d bytes seen, %d expected), first at line %d: expected %s, seen %s"
               % (what, len(got), len(want), n + 1, show(w[n] if n < len(w) else b"(end)"),
                  show(g[n] if n < len(g) else b"(end)")))
    origin = where_expected(w[n] if n < len(w) else None) if from_pieces else None
    if origin:
        message += "; %s" % origin
        if n < len(g):
            message += "; the seen line written as a piece line: %s" % as_piece_line(g[n])
        message += ("; the pieces are written by hand from the fixture's figures: if the change "
                    "is meant, edit the piece (tests/e2e/expected/README.md says how)")
    raise CaseFailure(message)


def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return None


def check_table_lines(what, data):
    """Every line of a letter-frame table (it begins with the frame's left-edge
    letters A, B, C or E) is 79 characters, and every line ends with CR LF."""
    lines = data.split(CRLF)
    check(lines[-1] == b"", "%s does not end with CR LF" % what)
    for i, line in enumerate(lines[:-1]):
        check(b"\n" not in line and b"\r" not in line, "%s line %d holds a stray CR or LF: %s"
              % (what, i + 1, show(line)))
        if line[:1] in (b"A", b"B", b"C", b"E"):
            check(len(line) == 79, "%s line %d is %d characters, not 79: %s"
                  % (what, i + 1, len(line), show(line)))


def encode_record(free, total, letter):
    return ((free % 2 ** 32).to_bytes(4, "little") + (total % 2 ** 32).to_bytes(4, "little")
            + letter.encode("latin-1"))


# ---------------------------------------------------------------------------
# The harness.

def make_case_dir(root, number, name, before):
    """A fresh current directory for one run under root/cases, holding an
    existing result file with the text `before` (no result file when before is
    None)."""
    path = os.path.join(root, "cases", "%03d-%s" % (number, re.sub(r"\W", "_", name)))
    os.makedirs(path)
    if before is not None:
        with open(os.path.join(path, "result.txt"), "wb") as f:
            f.write(before)
    return path


class Harness:
    def __init__(self, build, verbose=False, keep=False, userns=False, no_tmpfs_reason=None):
        self.build = os.path.abspath(build)
        self.verbose = verbose
        self.keep = keep
        # Root of a user namespace of our own, not of the machine.
        self.userns = userns
        # Why no tmpfs can be had, known before the set-up tries (user namespaces refused).
        self.no_tmpfs_reason = no_tmpfs_reason
        self.tmpfs_failure = None   # what the mount said when it failed
        self.dll = os.path.join(self.build, "vornalis.dll")
        self.host_dir = os.path.join(self.build, "tests", "host")
        self.vhost = os.path.join(self.host_dir, "vhost.exe")
        self.vhold = os.path.join(self.host_dir, "vhold.exe")
        self.root = None
        self.prefix = None
        self.env = None
        self.notice = None          # text of the third banner line, learned from the first run
        self.tmpfs = False          # whether the fixed drives M: and N: are tmpfs mounts
        self.drives = {d.letter: d for d in DRIVES}
        self.case_dirs = 0
        self.reference_console = None   # stdout of the default full run, once made
        self.probes = {}            # root -> (answer, fields) of M: and N:, asked once
        self.user = None            # the unprivileged prefix, made when a case needs it

    # -- set-up and tear-down ------------------------------------------------

    def setup(self):
        for path in (self.dll, self.vhost, self.vhold, self.host_library("vhostlib")):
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
            if d.filler:
                with open(os.path.join(d.path, "filler.bin"), "wb") as f:
                    f.write(b"\xF0" * d.filler)
            link = os.path.join(dosdevices, d.letter + ":")
            if os.path.lexists(link):
                os.remove(link)
            os.symlink(d.path, link)
        start_server(self.env)
        for d in DRIVES:
            if d.kind is not None:
                self.command(["wine", "reg", "add", "HKLM\\Software\\Wine\\Drives", "/v",
                              d.letter + ":", "/d", d.kind, "/f"], "setting the type of " + d.root)
        self.tmpfs = all(d.mounted for d in DRIVES if d.want_tmpfs)
        # The drive types take effect with a new server, which then stays for every run.
        self.stop_server()
        start_server(self.env)
        roots = [d.root for d in DRIVES if d.want_tmpfs]
        _, err, code = self.run_host(sum((["--probe", r] for r in roots), []), self.root, plugin=False)
        if code != 0:
            raise SetupError("vhost --probe exited %d: %s" % (code, show(err)))
        self.probes = parse_probes(err)
        self.log("probes: %s" % {r: a for r, (a, _) in self.probes.items()})

    def mount_tmpfs(self, path):
        if os.geteuid() != 0:
            return False
        try:
            r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", path],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        except (OSError, subprocess.TimeoutExpired) as e:
            self.tmpfs_failure = "mount -t tmpfs: %s" % e
            return False
        if r.returncode != 0:
            self.tmpfs_failure = "mount -t tmpfs: " + r.stderr.decode(errors="replace").strip()
            self.log("tmpfs mount failed, plain directory instead: " + self.tmpfs_failure)
        return r.returncode == 0

    def teardown(self):
        if self.user is not None:
            self.user.teardown()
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
        stop_server(self.env)

    def command(self, argv, what):
        r = subprocess.run(argv, env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, timeout=RUN_TIMEOUT)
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

    def case_dir(self, name, before=b"Orvane results" + CRLF):
        self.case_dirs += 1
        return make_case_dir(self.root, self.case_dirs, name, before)

    def run_host(self, args, cwd, plugin=None):
        """vhost.exe with the plug-in and args, in cwd: (stdout bytes, stderr text, exit code)."""
        argv = ["wine", self.vhost]
        if plugin is not False:
            argv += ["--plugin", winpath(plugin or self.dll)]
        argv += list(args)
        out, err, code = run_wine(argv, cwd, self.env)
        if self.verbose:
            sys.stdout.write("".join("    | " + line + "\n" for line in err.splitlines()))
        return out, err, code

    def full_run_args(self, cwd, drives="M:\\", mode="2", legend="1"):
        return ["--drives", drives, "--mode", mode, "--legend", legend,
                "--result", winpath(os.path.join(cwd, "result.txt"))]

    def report_args(self, cwd, drives="M:\\,N:\\", mode="2", legend="1"):
        """A full run drawn with the letter frame, as the expected pieces are."""
        return self.full_run_args(cwd, drives, mode, legend) + ["--frame", "letters"]

    def run_case(self, name, drives="M:\\", extra=(), mode="2", legend="1"):
        cwd = self.case_dir(name)
        return self.run_host(self.full_run_args(cwd, drives, mode, legend) + list(extra), cwd)

    @contextlib.contextmanager
    def holding(self, path, access, share):
        """vhold.exe keeps `path` open in the prefix, with access r/w/rw and
        share none/r/w/rw, until the block ends."""
        p = subprocess.Popen(["wine", self.vhold, winpath(path), access, share], env=self.env,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        try:
            line = read_line(p.stdout, HOLD_TIMEOUT)
            if line != b"held" + CRLF:
                raise CaseFailure("vhold did not hold %s (%s, share %s): it said %s"
                                  % (path, access, share, show(line)))
            yield
        finally:
            try:
                p.stdin.write(b"\n")
                p.stdin.close()
            except OSError:
                pass
            try:
                p.wait(timeout=HOLD_TIMEOUT)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            p.stdout.close()
        check(p.returncode == 0, "vhold exited %s after holding %s" % (p.returncode, path))

    def unprivileged(self):
        """Where Wine honours a read-only file: this harness itself when it is
        not run as root, else a prefix of its own run by another identity:
        uid 65534 through setpriv when we are the machine's root, the same
        user as a non-zero uid of a nested user namespace when we are root of
        our own."""
        if os.geteuid() != 0:
            return self
        if self.user is None:
            if self.userns:
                if shutil.which("unshare") is None:
                    raise CaseSkipped("no unshare for a nested user namespace: no user to run Wine as")
                as_user = ["unshare", "--user", "--map-user=%d" % NESTED_UID,
                           "--map-group=%d" % NESTED_UID, "--"]
                self.user = UnprivilegedPrefix(self, as_user, owner=None)
            else:
                if shutil.which("setpriv") is None:
                    raise CaseSkipped("run as root without setpriv: no user to run Wine as")
                as_user = ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups"]
                self.user = UnprivilegedPrefix(self, as_user, owner=NOBODY)
            self.user.setup()
        return self.user

    # -- expectations ----------------------------------------------------------

    def require_exact_sizes(self):
        """The expected pieces hold the tmpfs figures; plain directories give others."""
        if not self.tmpfs:
            raise CaseSkipped("M: and N: are not tmpfs mounts (%s), their sizes are not known"
                              % self.why_no_tmpfs())
        for d in DRIVES:
            if d.want_tmpfs:
                answer, fields = self.probes.get(d.root, ("(no answer)", {}))
                check(fields.get("spc") == "8" and fields.get("bps") == "512"
                      and fields.get("totalclusters") == "2048"
                      and fields.get("freeclusters") == str(d.free_clusters),
                      "fixture: %s should give 8 x 512 x 2048 with %d clusters free, the "
                      "expected pieces assume it; seen %r" % (d.root, d.free_clusters, answer))

    def why_no_tmpfs(self):
        """Why M: and N: are plain directories, for the closing line."""
        if self.no_tmpfs_reason:
            return self.no_tmpfs_reason
        if self.tmpfs_failure:
            return self.tmpfs_failure
        return "an ordinary user cannot mount them"

    def history_record(self, root, letter=None):
        """The 9 bytes a drive's history record must hold, from the probe's answer."""
        fields = self.probes[root.upper()][1]
        cluster = int(fields["spc"]) * int(fields["bps"])
        return encode_record(int(fields["freeclusters"]) * cluster,
                             int(fields["totalclusters"]) * cluster, letter or root[0])

    def expect_history(self, cwd, roots):
        """savedrv.qdx holds one record per root, in order (exact sizes on tmpfs only)."""
        got = read_bytes(os.path.join(cwd, HISTORY_FILE))
        if not self.tmpfs:
            check(got is not None and got[8::9] == "".join(r[0] for r in roots).encode(),
                  "history letters: expected %r, seen %s" % ([r[0] for r in roots], show(got)))
            return
        want = b"".join(self.history_record(r) for r in roots)
        check(got == want, "history: expected %s, seen %s"
              % (want.hex(" "), got.hex(" ") if got is not None else "no file"))

    def expect_result(self, cwd, want, when=""):
        """The whole result file of the run in cwd, its table lines 79 characters."""
        path = os.path.join(cwd, "result.txt")
        got = read_bytes(path)
        what = "result file" + (" " + when if when else "")
        if got is not None:
            check_table_lines(what, got)
        try:
            expect_bytes(what, got, want, from_pieces=True)
        except CaseFailure as e:
            raise CaseFailure("%s; the seen file is %s%s"
                              % (e, path, "" if self.keep else " (kept with --keep)"))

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


class UnprivilegedPrefix:
    """A prefix of its own, run by another identity (the command prefix
    as_user), for the cases that need the read-only attribute honoured. Its
    directory holds copies of the DLL, vhost.exe and vhostlib.dll (the build
    directory may be out of that user's reach); its drives are the fresh
    prefix's C: and Z:. With an owner uid (uid 65534 through setpriv) it has a
    directory of its own that is handed to that uid; without one (the same
    user in a nested user namespace, who owns our files already) it lives in
    the harness's directory."""

    def __init__(self, h, as_user, owner):
        self.h = h
        self.as_user = list(as_user)
        self.owner = owner
        self.root = None
        self.env = None
        self.case_dirs = 0

    def setup(self):
        if self.owner is None:
            self.root = os.path.join(self.h.root, "user")
            os.mkdir(self.root)
        else:
            self.root = tempfile.mkdtemp(prefix="vornalis-e2e-user-")
            os.chmod(self.root, 0o755)
        for path in (self.h.dll, self.h.vhost, self.h.host_library("vhostlib")):
            shutil.copy(path, self.root)
        self.dll = os.path.join(self.root, "vornalis.dll")
        self.vhost = os.path.join(self.root, "vhost.exe")
        self.own(self.root)
        env = {k: v for k, v in self.h.env.items() if not k.startswith("XDG_")}
        env.update(HOME=self.root, USER="nobody", LOGNAME="nobody",
                   WINEPREFIX=os.path.join(self.root, "prefix"))
        self.env = env
        started = time.monotonic()
        r = quiet_run(self.as_user + ["wine", "wineboot", "-i"], self.env)
        if r.returncode != 0:
            raise CaseFailure("making the prefix as %s: wineboot exited %d"
                              % (" ".join(self.as_user), r.returncode))
        start_server(self.env, self.as_user)
        self.h.log("prefix as %s made in %.1f s" % (" ".join(self.as_user), time.monotonic() - started))

    def own(self, path):
        if self.owner is None:
            return
        for base, dirs, files in os.walk(path):
            for name in [base] + [os.path.join(base, n) for n in dirs + files]:
                os.lchown(name, self.owner, self.owner)

    def case_dir(self, name, before=HEAD):
        self.case_dirs += 1
        path = make_case_dir(self.root, self.case_dirs, name, before)
        self.own(os.path.join(self.root, "cases"))
        return path

    def run_host(self, args, cwd):
        return run_wine(self.as_user + ["wine", self.vhost, "--plugin", winpath(self.dll)] + list(args),
                        cwd, self.env)

    def teardown(self):
        if self.env is not None:
            try:
                stop_server(self.env, self.as_user)
            except subprocess.TimeoutExpired:
                pass
        if self.root is not None:
            if self.h.keep:
                print("e2e: kept " + self.root)
            else:
                shutil.rmtree(self.root, ignore_errors=True)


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
    probes = parse_probes(err)
    problems = []
    for d in DRIVES:
        answer = probes.get(d.root, ("", {}))[0]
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
        if d.mounted and " spc=8 bps=512 freeclusters=%d totalclusters=2048" % d.free_clusters not in answer:
            problems.append("%s: tmpfs of 8 MiB should give 8 x 512 x 2048 with %d clusters free, seen %r"
                            % (d.root, d.free_clusters, answer))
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
    extra = ["--strict-texts", "--echo1", echo1, "--echo2", echo2, "--dump-info", winpath(dump)]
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
    ("both_255_with_fill_00", _LONG1, _LONG1[::-1], 0x00),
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


def _pe(h, *directories):
    """The DLL as pefile reads it, with only the data directories asked for."""
    check(pefile is not None, "pefile is missing: run scripts/setup.sh (Debian's python3-pefile), "
          "or run this harness with %s" % SYSTEM_PYTHON)
    try:
        pe = pefile.PE(h.dll, fast_load=True)
        pe.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY[d] for d in directories])
    except pefile.PEFormatError as e:
        raise CaseFailure("%s is no PE file: %s" % (h.dll, e))
    return pe


@case
def exports_and_imports(h):
    pe = _pe(h, "IMAGE_DIRECTORY_ENTRY_EXPORT", "IMAGE_DIRECTORY_ENTRY_IMPORT")
    check(hasattr(pe, "DIRECTORY_ENTRY_EXPORT"), "the DLL has no export table")
    table = pe.DIRECTORY_ENTRY_EXPORT
    exports = {s.name.decode("latin-1") if s.name else None: s.ordinal for s in table.symbols}
    want = {"MainPlugInFunc": 1, "GetDLLVersionInfo": 2}
    check(exports == want, "exports (name: ordinal) expected %s, seen %s" % (want, exports))
    check(table.struct.NumberOfFunctions == 2,
          "export address table has %d entries, expected 2" % table.struct.NumberOfFunctions)
    check(table.struct.NumberOfNames == 2,
          "export name table has %d entries, expected 2" % table.struct.NumberOfNames)
    forwarded = [s.name for s in table.symbols if s.forwarder]
    check(not forwarded, "exports forwarded to another DLL: %s" % forwarded)
    check(hasattr(pe, "DIRECTORY_ENTRY_IMPORT"), "the DLL has no import table")
    dlls = [entry.dll.decode("latin-1") for entry in pe.DIRECTORY_ENTRY_IMPORT]
    allowed = {"kernel32.dll", "msvcrt.dll"}
    check(dlls and all(d.lower() in allowed for d in dlls),
          "imported DLLs %s, allowed only %s" % (dlls, sorted(allowed)))


@case
def file_type(h):
    """A PE32 DLL for the i386: what the host's loader needs to take it."""
    pe = _pe(h)
    machine, magic = pe.FILE_HEADER.Machine, pe.OPTIONAL_HEADER.Magic
    flags = pe.FILE_HEADER.Characteristics
    check(magic == pefile.OPTIONAL_HEADER_MAGIC_PE,
          "optional header magic 0x%03X, expected 0x10B (PE32)" % magic)
    check(machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"],
          "machine 0x%04X, expected 0x014C (i386)" % machine)
    for flag in ("IMAGE_FILE_DLL", "IMAGE_FILE_EXECUTABLE_IMAGE", "IMAGE_FILE_32BIT_MACHINE"):
        check(flags & pefile.IMAGE_CHARACTERISTICS[flag],
              "file header characteristics 0x%04X lack %s" % (flags, flag))
    subsystem = pe.OPTIONAL_HEADER.Subsystem
    check(subsystem in (pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"],
                        pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]),
          "subsystem %d, expected a Windows one (2 or 3)" % subsystem)
    check(not pe.get_warnings(), "pefile finds the headers damaged: %s" % pe.get_warnings())


@case
def version_resource_agrees_with_version_record(h):
    """The file version Windows shows (the version resource) is the version
    GetDLLVersionInfo gives the host: "2700" is 2.7.0.0."""
    pe = _pe(h, "IMAGE_DIRECTORY_ENTRY_RESOURCE")
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    check(fixed, "the DLL has no version resource")
    f = fixed[0]
    numbers = (f.FileVersionMS >> 16, f.FileVersionMS & 0xFFFF, f.FileVersionLS >> 16,
               f.FileVersionLS & 0xFFFF)
    product = (f.ProductVersionMS >> 16, f.ProductVersionMS & 0xFFFF, f.ProductVersionLS >> 16,
               f.ProductVersionLS & 0xFFFF)
    strings = {}
    for info in getattr(pe, "FileInfo", [[]])[0]:
        for table in getattr(info, "StringTable", []):
            strings.update({k.decode("latin-1"): v.decode("latin-1") for k, v in table.entries.items()})
    cwd = h.case_dir("versionres")
    dump = os.path.join(cwd, "version.bin")
    _, err, code = h.run_host(["--dump-version", winpath(dump)] + h.full_run_args(cwd), cwd)
    h.expect_host_ok(err, code)
    record = read_bytes(dump)
    check(record is not None and len(record) == 516, "version record dump: %s" % show(record))
    text = record[1:1 + record[0]].decode("latin-1")
    dotted = ".".join(str(n) for n in numbers)
    check("".join(str(n) for n in numbers) == text,
          "version resource says file version %s, the version record %r" % (dotted, text))
    check(product == numbers, "product version %s differs from file version %s"
          % (".".join(str(n) for n in product), dotted))
    for key in ("FileVersion", "ProductVersion"):
        check(strings.get(key) == dotted, "version resource string %s is %r, expected %r"
              % (key, strings.get(key), dotted))


# ---------------------------------------------------------------------------
# The result file and the history file, whole and byte for byte. Runs drawn
# with the letter frame over the tmpfs drives; the expected pieces live in
# tests/e2e/expected.

MN = ["M:\\", "N:\\"]


def _run_ok(h, cwd, args, messages=("Done",)):
    out, err, code = h.run_host(args, cwd)
    h.expect_console(out, list(messages))
    h.expect_host_ok(err, code)
    return err


@case
def section_follows_the_existing_text(h):
    """The caption line the host writes, an empty line, the table, an empty line:
    in that order behind what the file held."""
    h.require_exact_sizes()
    cwd = h.case_dir("order", before=HEAD)
    _run_ok(h, cwd, h.report_args(cwd, drives="M:\\", mode="3", legend="0"))
    h.expect_result(cwd, HEAD + b"Disk information\r\n" + b"\r\n" + piece("info-M.txt") + b"\r\n")


def _reports_two_runs(h, mode, legend, extra):
    if mode in ("1", "2", "3"):
        h.require_exact_sizes()
    cwd = h.case_dir("reports", before=HEAD)
    want = HEAD
    for when, size_table in (("after the first run", "size-MN-first.txt"),
                             ("after the second run", "size-MN-again.txt")):
        _run_ok(h, cwd, h.report_args(cwd, mode=mode, legend=legend) + extra)
        want += sections(int(mode), int(legend), size_table, "info-MN.txt")
        h.expect_result(cwd, want, when)
        h.expect_history(cwd, MN)


# Each mode and legend flag over M: and N:, twice in one directory: the first
# run finds no history (n/a), the second finds the first one's records. The
# x87 at 53-bit precision must not change a byte.
add_rows("reports_first_and_second_run", [
    ("mode1_legend0", "1", "0", []),
    ("mode1_legend1", "1", "1", []),
    ("mode2_legend0", "2", "0", []),
    ("mode2_legend1", "2", "1", []),
    ("mode3_legend0", "3", "0", []),
    ("mode3_legend1", "3", "1", []),
    ("mode0_no_section", "0", "1", []),
    ("mode4_no_section", "4", "1", []),
    ("mode1_legend0_fpu53", "1", "0", ["--fpu53"]),
    ("mode2_legend1_fpu53", "2", "1", ["--fpu53"]),
], _reports_two_runs)


def _history_matched_by_position(h, first, second, tables):
    h.require_exact_sizes()
    cwd = h.case_dir("positions", before=HEAD)
    want = HEAD
    for when, drives, table in (("after the first run", first, tables[0]),
                                ("after the second run", second, tables[1])):
        _run_ok(h, cwd, h.report_args(cwd, drives=",".join(drives), mode="1", legend="0"))
        want += section(CAPTION_SIZE, piece(table))
        h.expect_result(cwd, want, when)
        h.expect_history(cwd, drives)


# A record counts only for the drive at its own position with its own letter.
add_rows("history_matched_by_position", [
    ("reordered_list_matches_nothing", MN, ["N:\\", "M:\\"],
     ("size-MN-first.txt", "size-NM-first.txt")),
    ("drive_listed_twice_matches_both", ["M:\\", "M:\\"], ["M:\\", "M:\\"],
     ("size-MM-first.txt", "size-MM-again.txt")),
], _history_matched_by_position)


def _history_records(h, drives, roots):
    if roots is not None:
        h.require_exact_sizes()
    cwd = h.case_dir("history")
    _run_ok(h, cwd, h.full_run_args(cwd, drives=drives), ["Done"] if roots else NO_DRIVE)
    path = os.path.join(cwd, HISTORY_FILE)
    if roots is None:
        check(not os.path.lexists(path), "a run without a fixed drive left %s" % HISTORY_FILE)
        return
    got = read_bytes(path)
    want = b"".join(h.history_record(root, letter) for root, letter in roots)
    check(got == want, "history: expected %s, seen %s"
          % (want.hex(" "), got.hex(" ") if got is not None else "no file"))


# 9 bytes per surveyed drive in list order: free and total bytes (LE32, from
# the drive's own answer to vhost --probe) and the first character of the root.
add_rows("history_records", [
    ("fixed_drives_among_others", "N:\\,O:\\,Q:\\,M:\\", [("N:\\", "N"), ("M:\\", "M")]),
    ("letter_as_written", "m:\\", [("M:\\", "m")]),
    ("no_fixed_drive_no_file", "O:\\,Q:\\", None),
], _history_records)


@case
def history_path_is_a_directory(h):
    """No history can be read or written: n/a cells and the create-failure line."""
    h.require_exact_sizes()
    cwd = h.case_dir("historydir", before=HEAD)
    os.mkdir(os.path.join(cwd, HISTORY_FILE))
    _run_ok(h, cwd, h.report_args(cwd, mode="2", legend="0"), [HISTORY_FAILED, "Done"])
    h.expect_result(cwd, HEAD + sections(2, 0, "size-MN-first.txt", "info-MN.txt"))
    check(os.path.isdir(os.path.join(cwd, HISTORY_FILE)) and not os.listdir(os.path.join(cwd, HISTORY_FILE)),
          "%s is no longer an empty directory" % HISTORY_FILE)


def _history_held(h, access, share, readable):
    h.require_exact_sizes()
    cwd = h.case_dir("historyheld", before=HEAD)
    args = h.report_args(cwd, mode="1", legend="0")
    _run_ok(h, cwd, args)
    want = HEAD + section(CAPTION_SIZE, piece("size-MN-first.txt"))
    history = read_bytes(os.path.join(cwd, HISTORY_FILE))
    with h.holding(os.path.join(cwd, HISTORY_FILE), access, share):
        _run_ok(h, cwd, args, ["Done"] if readable else [HISTORY_FAILED, "Done"])
    want += section(CAPTION_SIZE, piece("size-MN-again.txt" if readable else "size-MN-first.txt"))
    h.expect_result(cwd, want, "after the run with the history held")
    expect_bytes("history after the run with the history held",
                 read_bytes(os.path.join(cwd, HISTORY_FILE)), history)


# Another process holds savedrv.qdx. The plug-in opens it for reading and
# writing, sharing both, and makes it anew the same way: a holder that shares
# both is no obstacle, any other leaves the run without history.
add_rows("history_held_by_another_process", [
    ("read_share_none", "r", "none", False),
    ("read_share_read", "r", "r", False),
    ("read_share_both", "r", "rw", True),
    ("readwrite_share_both", "rw", "rw", True),
], _history_held)


def _result_held(h, access, share, outcome):
    if outcome == "whole":
        h.require_exact_sizes()
    cwd = h.case_dir("resultheld", before=HEAD)
    result = os.path.join(cwd, "result.txt")
    with h.holding(result, access, share):
        _run_ok(h, cwd, h.report_args(cwd, drives="M:\\", mode="2", legend="0"),
                [OPEN_FAILED, OPEN_FAILED, "Done"] if outcome == "refused" else ["Done"])
    want = {
        "whole": HEAD + sections(2, 0, "size-M-first.txt", "info-M.txt"),
        "captions": HEAD + CAPTION_SIZE + CRLF + CAPTION_INFO + CRLF,
        "refused": HEAD,
    }[outcome]
    h.expect_result(cwd, want)


# Another process holds the result file. The caption goes through a write
# handle sharing read and write; the table through a read-write handle
# sharing only reading. A holder that refuses our write gets the console line
# per section; one that allows it but writes itself, or refuses our reading,
# keeps the caption lines alone, without a word.
add_rows("result_file_held_by_another_process", [
    ("read_share_both", "r", "rw", "whole"),
    ("write_share_both", "w", "rw", "captions"),
    ("readwrite_share_both", "rw", "rw", "captions"),
    ("read_share_write", "r", "w", "captions"),
    ("write_share_write", "w", "w", "captions"),
    ("read_share_read", "r", "r", "refused"),
    ("read_share_none", "r", "none", "refused"),
    ("readwrite_share_none", "rw", "none", "refused"),
], _result_held)


def _result_unusable(h, kind, mode, lines):
    cwd = h.case_dir("unusable", before=None if kind == "missing" else HEAD)
    result = os.path.join(cwd, "result.txt")
    if kind == "directory":
        os.remove(result)
        os.mkdir(result)
    _run_ok(h, cwd, h.full_run_args(cwd, mode=mode), [OPEN_FAILED] * lines + ["Done"])
    if kind == "missing":
        check(not os.path.lexists(result), "the missing result file was created")
    else:
        check(os.path.isdir(result) and not os.listdir(result), "the directory result.txt changed")
    h.expect_history(cwd, ["M:\\"])


# A result file that cannot be opened for writing: one console line per section
# tried, nothing created, and the run goes on to its history and "Done".
add_rows("result_file_cannot_be_opened", [
    ("missing_mode1", "missing", "1", 1),
    ("missing_mode2", "missing", "2", 2),
    ("missing_mode3", "missing", "3", 1),
    ("missing_mode4", "missing", "4", 0),
    ("directory_mode1", "directory", "1", 1),
    ("directory_mode2", "directory", "2", 2),
], _result_unusable)


def _result_read_only(h, mode, read_only):
    user = h.unprivileged()
    cwd = user.case_dir("readonly", before=HEAD)
    result = os.path.join(cwd, "result.txt")
    if read_only:
        os.chmod(result, 0o444)
    lines = {"1": 1, "2": 2}[mode] if read_only else 0
    out, err, code = user.run_host(["--drives", "C:\\", "--mode", mode, "--legend", "0",
                                    "--frame", "letters", "--result", winpath(result)], cwd)
    h.expect_console(out, [OPEN_FAILED] * lines + ["Done"])
    h.expect_host_ok(err, code)
    got = read_bytes(result)
    if read_only:
        expect_bytes("read-only result file", got, HEAD)
    else:
        # C: is the disk the machine runs on: its sizes are not known here, the
        # shape of the file is.
        check(got is not None and got.startswith(HEAD + CAPTION_SIZE + CRLF + CRLF)
              and CRLF + CAPTION_INFO + CRLF + CRLF in got,
              "writable result file of the same prefix lacks its sections: %s" % show(got))
        check_table_lines("writable result file", got)


# Wine honours the read-only attribute for an ordinary user only; the writable
# row shows that the same prefix and user otherwise get both sections.
add_rows("result_file_read_only", [
    ("mode1", "1", True),
    ("mode2", "2", True),
    ("writable_same_user_and_prefix", "2", False),
], _result_read_only)


def _long_drive_list(h, pieces, messages, rows):
    if rows != 0:
        h.require_exact_sizes()
    cwd = h.case_dir("longlist", before=HEAD)
    drives = ",".join(pieces)
    check(len(drives) <= 255, "drive list of %d characters does not fit" % len(drives))
    _run_ok(h, cwd, h.report_args(cwd, drives=drives, mode="2", legend="0"), messages)
    if rows == 0:
        h.expect_result(cwd, HEAD)
        check(not os.path.lexists(os.path.join(cwd, HISTORY_FILE)), "history left without a drive")
        return
    h.expect_result(cwd, HEAD + section(CAPTION_SIZE, table_of("size-M-first.txt", rows))
                    + section(CAPTION_INFO, table_of("info-M.txt", rows)))
    h.expect_history(cwd, ["M:\\"] * rows)


# At most 40 pieces of the list and 32 fixed drives are used. "Q:" is a letter
# without a drive: it takes a place in the list and is skipped silently.
add_rows("drive_list_limits", [
    ("40_pieces", ["Q:"] * 39 + ["M:\\"], ["Done"], 1),
    ("41_pieces_fixed_drive_40th", ["Q:"] * 39 + ["M:\\", "Q:"], [MANY_PIECES, "Done"], 1),
    ("41_pieces_fixed_drive_41st", ["Q:"] * 40 + ["M:\\"], [MANY_PIECES] + NO_DRIVE, 0),
    ("32_fixed_drives", ["M:\\"] * 32, ["Done"], 32),
    ("33_fixed_drives", ["M:\\"] * 33, [MANY_FIXED, "Done"], 32),
    ("41_fixed_drives", ["M:\\"] * 41, [MANY_PIECES, MANY_FIXED, "Done"], 32),
], _long_drive_list)


def _padded_path(cwd, suffix, length):
    """A file path in cwd whose Windows name is exactly `length` characters."""
    room = length - len(winpath(cwd) + "\\" + suffix)
    path = os.path.join(cwd, "p" * room + suffix)
    assert len(winpath(path)) == length
    return path


# 40 pieces, 255 characters: the two drives that count stand at the very end.
_DRIVES_255 = ",".join(["Q:\\" + "x" * 133] + ["Q:"] * 37 + MN)
assert len(_DRIVES_255) == 255 and _DRIVES_255.count(",") == 39
_ECHO_255 = "".join(chr(0x21 + (i * 7) % 94) for i in range(255))


def _counted_text(h, field, value, messages, report, history):
    """One counted string of the parameter block or the result record at an edge
    length, every text given as hex digits and none cut by vhost."""
    if report is not None:
        h.require_exact_sizes()
    cwd = h.case_dir("counted_" + field, before=HEAD)
    texts = {"drives": "M:\\,N:\\", "mode": "2", "legend": "1", "echo1": "", "echo2": "",
             "result": winpath(os.path.join(cwd, "result.txt")),
             "hostlib": winpath(h.host_library("vhostlib"))}
    result = os.path.join(cwd, "result.txt")
    if field == "result" and value == 255:
        result = _padded_path(cwd, ".txt", 255)
        with open(result, "wb") as f:
            f.write(HEAD)
        value = winpath(result)
    elif field == "hostlib" and value == 255:
        library = _padded_path(cwd, ".dll", 255)
        shutil.copy(h.host_library("vhostlib"), library)
        value = winpath(library)
    texts[field] = value
    check(len(value) in (0, 255), "%s text is %d characters, not 0 or 255" % (field, len(value)))
    args = ["--hex-texts", "--strict-texts", "--frame", "letters"]
    for name, text in texts.items():
        args += ["--" + name, text.encode("latin-1").hex()]
    err = _run_ok(h, cwd, args, messages)
    if report is None:
        expect_bytes("result file", read_bytes(result), HEAD)
    else:
        got = read_bytes(result)
        if got is not None:
            check_table_lines("result file", got)
        expect_bytes("result file", got, HEAD + sections(report[0], report[1], "size-MN-first.txt",
                                                            "info-MN.txt"), from_pieces=True)
    if history is None:
        check(not os.path.lexists(os.path.join(cwd, HISTORY_FILE)), "history left by an aborted run")
    else:
        h.expect_history(cwd, history)
    if field == "hostlib" and report is not None:
        check("WritePluginCaption 2" in err, "the plug-in did not use the host library at the "
              "255-character path: %s" % show(err))


# Every counted string at 255 and at 0 characters. At 255 the decisive
# character is the last one; at 0 the field is empty.
add_rows("counted_text_lengths", [
    ("drive_list_255", "drives", _DRIVES_255, ["Done"], (2, 1), MN),
    ("drive_list_0", "drives", "", NO_DRIVE, None, None),
    ("mode_255", "mode", " " * 254 + "3", ["Done"], (3, 1), MN),
    ("mode_0", "mode", "", ["Done"], None, MN),
    ("legend_255", "legend", "0" * 254 + "1", ["Done"], (2, 1), MN),
    ("legend_0", "legend", "", ["Done"], (2, 0), MN),
    ("result_path_255", "result", 255, ["Done"], (2, 1), MN),
    ("result_path_0", "result", "", [OPEN_FAILED, OPEN_FAILED, "Done"], None, MN),
    ("echo1_255", "echo1", _ECHO_255, ["Done"], (2, 1), MN),
    ("echo2_255", "echo2", _ECHO_255[::-1], ["Done"], (2, 1), MN),
    ("echo1_0", "echo1", "", ["Done"], (2, 1), MN),
    ("echo2_0", "echo2", "", ["Done"], (2, 1), MN),
    ("host_library_255", "hostlib", 255, ["Done"], (2, 1), MN),
    ("host_library_0", "hostlib", "", [HOST_LIBRARY_MISSING], None, None),
], _counted_text)


# ---------------------------------------------------------------------------

def system_python_instead():
    """Runs this file again under Debian's interpreter when the one running it
    lacks pefile (a pyenv python3 first on the PATH). Once only: if Debian's
    lacks it too, the PE cases fail and say so."""
    if pefile is not None or os.environ.get(REEXEC_ENV) or not os.path.isfile(SYSTEM_PYTHON):
        return
    if os.path.realpath(sys.executable) == os.path.realpath(SYSTEM_PYTHON):
        return
    sys.stdout.flush()
    env = dict(os.environ)
    env[REEXEC_ENV] = "1"
    os.execve(SYSTEM_PYTHON, [SYSTEM_PYTHON, os.path.abspath(sys.argv[0])] + sys.argv[1:], env)


def in_own_user_namespace():
    """Whether this process is root of a user namespace started by the harness
    itself: the environment says so and the uid map is not the machine's."""
    if not os.environ.get(USERNS_ENV) or os.geteuid() != 0:
        return False
    try:
        with open("/proc/self/uid_map") as f:
            return f.read().split() != ["0", "0", "4294967295"]
    except OSError:
        return False


# What the harness needs of a user namespace: to be root there and to mount a tmpfs.
USERNS = ["unshare", "--user", "--map-root-user", "--mount"]


def user_namespace_refusal():
    """None when this user may make a user and mount namespace and mount a
    tmpfs in it, else what was said against it."""
    if shutil.which("unshare") is None:
        return "no unshare command (util-linux)"
    try:
        r = subprocess.run(USERNS + ["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", "/tmp"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           timeout=30)
    except (OSError, subprocess.TimeoutExpired) as e:
        return "%s: %s" % (" ".join(USERNS), e)
    if r.returncode != 0:
        said = r.stderr.decode(errors="replace").strip().splitlines()
        return "%s refused: %s" % (" ".join(USERNS), said[-1] if said else "exit %d" % r.returncode)
    return None


def enter_user_namespace():
    """Runs this file again as root of a user and mount namespace of its own."""
    sys.stdout.flush()
    env = dict(os.environ)
    env[USERNS_ENV] = "1"
    argv = USERNS + ["--", sys.executable, os.path.abspath(sys.argv[0])] + sys.argv[1:]
    os.execvpe(argv[0], argv, env)


def closing_line(passed, failed, skipped):
    """e2e: N passed, M failed; and when cases were skipped, how many and why."""
    line = "e2e: %d passed, %d failed" % (passed, failed)
    if skipped:
        if len(skipped) == 1:
            reasons = next(iter(skipped))
        else:
            reasons = "; ".join("%d: %s" % (n, why) for why, n in skipped.items())
        line += (", %d skipped: %s; README.md, \"End-to-end cases as an ordinary user\", says how "
                 "to run them" % (sum(skipped.values()), reasons))
    return line


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="the cross build directory")
    parser.add_argument("--case", action="append", default=[],
                        help="run only cases whose name contains this text (repeatable)")
    parser.add_argument("--keep", action="store_true", help="keep the temporary directory")
    parser.add_argument("--verbose", action="store_true", help="show the host's stderr")
    parser.add_argument("--no-userns", action="store_true",
                        help="as an ordinary user, stay outside a user namespace (the cases "
                             "that need tmpfs drives are skipped)")
    parser.add_argument("--list", action="store_true", help="print the case names and stop")
    options = parser.parse_args()

    selected = [(n, f) for n, f in CASES if not options.case or any(c in n for c in options.case)]
    if options.list:
        for name, _ in selected:
            print(name)
        print("e2e: %d cases" % len(selected))
        return 0

    system_python_instead()
    userns = in_own_user_namespace()
    no_tmpfs_reason = None
    if os.geteuid() != 0:
        if options.no_userns:
            no_tmpfs_reason = "--no-userns keeps the harness outside a user namespace"
        else:
            no_tmpfs_reason = user_namespace_refusal()
            if no_tmpfs_reason is None:
                enter_user_namespace()

    h = Harness(options.build, verbose=options.verbose, keep=options.keep, userns=userns,
                no_tmpfs_reason=no_tmpfs_reason)
    passed = failed = 0
    skipped = {}    # reason -> number of cases
    try:
        h.setup()
        print("e2e: drives M: and N: are %s%s" % ("tmpfs" if h.tmpfs else "plain directories",
                                                  " (in a user namespace of our own)" if userns else ""))
        for name, fn in selected:
            del case_pieces[:]
            try:
                fn(h)
            except CaseFailure as e:
                failed += 1
                print("FAIL %s: %s" % (name, e))
            except CaseSkipped as e:
                skipped[str(e)] = skipped.get(str(e), 0) + 1
                print("skip %s: %s" % (name, e))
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
    print(closing_line(passed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
