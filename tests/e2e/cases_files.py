"""End-to-end cases about the files a run leaves: the result file and the
history file, whole and byte for byte, compared with the pieces in
tests/e2e/expected; files held by another process, unusable or read-only; the
limits of the drive list and of every counted string."""

import os
import shutil
import threading
import time

from wine_harness import (CAPTION_INFO, CAPTION_SIZE, CRLF, HEAD, HISTORY_FAILED, HISTORY_FILE,
                          HOST_LIBRARY_MISSING, MANY_FIXED, MANY_PIECES, NO_DRIVE, OPEN_FAILED,
                          add_rows, case, check, check_table_lines, expect_bytes, piece,
                          read_bytes, section, sections, show, table_of, winpath)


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


@case
def result_file_held_for_a_moment(h):
    """A program that holds the result file for a moment, writing and sharing
    both (a sync or backup tool), keeps out the plug-in's text open, which
    shares only reading. The plug-in waits it out: vhold lets go about 50 ms
    after the host wrote the caption, while the plug-in is still trying, and
    the table follows its caption as without the hold."""
    h.require_exact_sizes()
    cwd = h.case_dir("resultmoment", before=HEAD)
    result = os.path.join(cwd, "result.txt")
    held, caption_seen, done = threading.Event(), threading.Event(), threading.Event()
    failures = []

    def holder():
        try:
            with h.holding(result, "w", "rw"):
                held.set()
                deadline = time.monotonic() + 60
                while not done.is_set() and time.monotonic() < deadline:
                    if (read_bytes(result) or b"").startswith(HEAD + CAPTION_INFO):
                        caption_seen.set()
                        # The plug-in closes the caption handle and meets
                        # the hold within microseconds; it gives up after
                        # 250 ms.
                        time.sleep(0.05)
                        break
                    time.sleep(0.002)
        except Exception as e:  # reported by the main thread
            failures.append(e)
        finally:
            held.set()

    thread = threading.Thread(target=holder)
    thread.start()
    try:
        held.wait(60)
        if failures:
            raise failures[0]
        _run_ok(h, cwd, h.report_args(cwd, drives="M:\\", mode="3", legend="0"))
    finally:
        done.set()
        thread.join()
    if failures:
        raise failures[0]
    check(caption_seen.is_set(), "the caption never appeared while the file was held")
    h.expect_result(cwd, HEAD + section(CAPTION_INFO, piece("info-M.txt")))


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
        expect_bytes("result file", got,
                     HEAD + sections(report[0], report[1], "size-MN-first.txt", "info-MN.txt"),
                     from_pieces=True)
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


@case
def drive_list_ending_in_a_comma(h):
    """"M:\\," is M:\\ and an empty last entry, which is not a fixed drive's root: the
    comma is the list's last byte, and the split must find it there."""
    h.require_exact_sizes()
    cwd = h.case_dir("trailingcomma", before=HEAD)
    _run_ok(h, cwd, h.report_args(cwd, drives="M:\\,", mode="2", legend="0"))
    h.expect_result(cwd, HEAD + section(CAPTION_SIZE, piece("size-M-first.txt"))
                    + section(CAPTION_INFO, piece("info-M.txt")))
    h.expect_history(cwd, ["M:\\"])
