"""End-to-end cases of the wide mode (VORNALIS_WIDE_SIZES=1) on W:, a tmpfs
of 6 GiB, beside the 8 MiB M:: the true sizes in G, the same drive in the
32-bit mode, savedrv.qdx byte for byte as the 32-bit mode writes it, the wide
history beside it, a full table of 32 drives, and runs that go from one mode
to the other."""

import os

from wine_harness import (CAPTION_SIZE, DRIVES, HEAD, HISTORY_FILE, WIDE_HISTORY_FILE, WIDE_SIZES_VARIABLE,
                          case, check, piece, read_bytes, section, show, table_of)

WM = ["W:\\", "M:\\"]
WIDE = {WIDE_SIZES_VARIABLE: "1"}
# 1 MiB written on W: between runs: 256 clusters.
GROWTH = 1024 * 1024


def _run(h, cwd, extra_env, drives=WM):
    out, err, code = h.run_host(h.report_args(cwd, drives=",".join(drives), mode="1", legend="0"), cwd,
                                extra_env=extra_env)
    h.expect_console(out, ["Done"])
    h.expect_host_ok(err, code)


# FILETIME counts 100 ns from 1601; Wine's GetFileTime gives the file's
# modification time so.
_FILETIME_OF_1970 = 116444736000000000


def _write_time(cwd):
    """savedrv.qdx's last-write time as GetFileTime gives it under Wine."""
    return os.stat(os.path.join(cwd, HISTORY_FILE)).st_mtime_ns // 100 + _FILETIME_OF_1970


def _wide_history(h, roots, cwd):
    """savedrv.qdw as documented, from the probes' answers: "VWS2", the count,
    FNV-1a of every other byte, savedrv.qdx's last-write time, then per drive
    its four counts and letter."""
    body = _write_time(cwd).to_bytes(8, "little")
    for root in roots:
        f = h.probes[root][1]
        for name in ("spc", "bps", "freeclusters", "totalclusters"):
            body += int(f[name]).to_bytes(4, "little")
        body += root[0].encode()
    head = b"VWS2" + len(roots).to_bytes(4, "little")
    x = 2166136261
    for b in head + body:
        x = ((x ^ b) * 16777619) % 2 ** 32
    return head + x.to_bytes(4, "little") + body


class _Growth:
    """A file of GROWTH bytes on W: for the time of a block, so that later
    cases see the drive as the fixture has it."""

    def __init__(self):
        self.path = os.path.join(next(d.path for d in DRIVES if d.letter == "w"), "growth.bin")

    def __enter__(self):
        with open(self.path, "wb") as f:
            f.write(b"\x5A" * GROWTH)
        return self

    def __exit__(self, *exc):
        os.remove(self.path)


@case
def wide_mode_shows_the_true_sizes_of_a_drive_above_4_gib(h):
    """W: in G where the 32-bit mode wraps it; the change between two runs in
    64 bits; savedrv.qdx as the 32-bit mode writes it, savedrv.qdw beside it."""
    h.require_wide_drive()
    cwd = h.case_dir("wide", before=HEAD)
    _run(h, cwd, WIDE)
    want = HEAD + section(CAPTION_SIZE, piece("size-WM-wide-first.txt"))
    h.expect_result(cwd, want, "after the first wide run")
    h.expect_history(cwd, WM)
    got = read_bytes(os.path.join(cwd, WIDE_HISTORY_FILE))
    want_wide = _wide_history(h, WM, cwd)
    check(got == want_wide, "wide history: expected %s, seen %s" % (want_wide.hex(" "), show(got)))
    with _Growth():
        _run(h, cwd, WIDE)
        want += section(CAPTION_SIZE, piece("size-WM-wide-again.txt"))
        h.expect_result(cwd, want, "after the second wide run")


@case
def runs_in_the_32_bit_and_the_wide_mode_in_turn(h):
    """32-bit, wide, 32-bit (the switch at another value), wide: each 32-bit
    run as without the wide mode; a wide run after a 32-bit one that saw W:
    change shows n/a for W: alone, since the wide history is the older run's."""
    h.require_wide_drive()
    cwd = h.case_dir("turns", before=HEAD)
    _run(h, cwd, None)
    want = HEAD + section(CAPTION_SIZE, piece("size-WM-32bit-first.txt"))
    h.expect_result(cwd, want, "after the 32-bit run")
    check(read_bytes(os.path.join(cwd, WIDE_HISTORY_FILE)) is None,
          "the 32-bit mode wrote %s" % WIDE_HISTORY_FILE)
    # No wide history yet: nothing is known of the previous sizes.
    _run(h, cwd, WIDE)
    want += section(CAPTION_SIZE, piece("size-WM-wide-first.txt"))
    h.expect_result(cwd, want, "after the first wide run")
    with _Growth():
        _run(h, cwd, {WIDE_SIZES_VARIABLE: "0"})
        want += section(CAPTION_SIZE, piece("size-WM-32bit-again.txt"))
        h.expect_result(cwd, want, "after the second 32-bit run")
        _run(h, cwd, WIDE)
        want += section(CAPTION_SIZE, piece("size-WM-wide-stale.txt"))
        h.expect_result(cwd, want, "after the wide run that follows it")


@case
def a_32_bit_run_between_two_wide_runs_rewrites_what_they_compare(h):
    """Wide, 32-bit, wide with nothing changed: the 32-bit run writes savedrv.qdx
    byte for byte as the wide run did, yet it wrote it, and only its last-write
    time says so. W: (6 GiB) could have moved by 4 GiB unseen and shows n/a; M:
    (8 MiB) cannot and still compares."""
    h.require_wide_drive()
    cwd = h.case_dir("between", before=HEAD)
    _run(h, cwd, WIDE)
    want = HEAD + section(CAPTION_SIZE, piece("size-WM-wide-first.txt"))
    wide_records = read_bytes(os.path.join(cwd, HISTORY_FILE))
    _run(h, cwd, None)
    want += section(CAPTION_SIZE, piece("size-WM-32bit-again-unchanged.txt"))
    h.expect_result(cwd, want, "after the 32-bit run")
    check(read_bytes(os.path.join(cwd, HISTORY_FILE)) == wide_records,
          "the 32-bit run wrote other records than the wide run")
    _run(h, cwd, WIDE)
    want += section(CAPTION_SIZE, piece("size-WM-wide-after-32bit.txt"))
    h.expect_result(cwd, want, "after the wide run that follows it")


@case
def wide_mode_with_a_full_table_of_32_drives(h):
    """M: listed 32 times, twice in the wide mode: savedrv.qdw of 32 records,
    the longest there is, and the second run compares every row with its own
    record (M: below 4 GiB, its texts the 32-bit mode's)."""
    h.require_exact_sizes()
    cwd = h.case_dir("wide32", before=HEAD)
    full = ["M:\\"] * 32
    _run(h, cwd, WIDE, full)
    want = HEAD + section(CAPTION_SIZE, table_of("size-M-first.txt", 32))
    h.expect_result(cwd, want, "after the first wide run")
    h.expect_history(cwd, full)
    got = read_bytes(os.path.join(cwd, WIDE_HISTORY_FILE))
    want_wide = _wide_history(h, full, cwd)
    check(len(want_wide) == 20 + 32 * 17 and got == want_wide,
          "wide history: expected %s, seen %s" % (want_wide.hex(" "), show(got)))
    _run(h, cwd, WIDE, full)
    want += section(CAPTION_SIZE, table_of("size-MM-again.txt", 32))
    h.expect_result(cwd, want, "after the second wide run")
