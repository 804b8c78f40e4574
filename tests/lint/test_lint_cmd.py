#!/usr/bin/env python3
"""scripts/lint_cmd.py finds a bare shift in a batch file that uses %0, and
nothing else: a table of small batch files, then kit/check.cmd itself with
its shift /1 turned back into a bare shift. Run by the lint stage, without
Wine (Wine's cmd keeps %0 across a bare shift, so no kit run shows the
fault).

    /usr/bin/python3 tests/lint/test_lint_cmd.py
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
# The checkout is no place for a byte-code cache: scripts/__pycache__ would
# be left behind untracked by every test run.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(SOURCE, "scripts"))

import lint_cmd  # noqa: E402

# (what the case is, the batch file, the lines the rule must name)
CASES = [
    ("a switch loop before the kit is found",
     ":loop\nif \"%~1\"==\"\" goto done\nshift\ngoto loop\n:done\npushd \"%~dp0\"\n", [3]),
    ("the folder found first, then a bare shift in a loop (a goto can lead back)",
     ":again\nif exist \"%~dp0x\" echo x\nshift\ngoto again\n", [3]),
    ("shift /0 moves %0 as well", "shift /0\necho %~f0\n", [1]),
    ("upper case, after an if, before a separator",
     "if \"%1\"==\"/a\" SHIFT& goto next\n:next\ncd \"%~dp0\"\n", [1]),
    ("after @ and in a block", "@shift\n(shift)\nset here=%~d0\n", [1, 2]),
    ("%0 on its own", "shift\necho %0\n", [1]),
    ("%~$PATH:0", "shift\necho %~$PATH:0\n", [1]),
    ("shift /1 keeps %0", ":loop\nshift /1\ngoto loop\npushd \"%~dp0\"\n", []),
    ("shift /2 keeps %0", "shift /2\necho %~dp0\n", []),
    ("a bare shift where %0 is never used", "shift\necho %1\n", []),
    ("%0 only in a comment or a label", "shift\nrem %~dp0\n:: %~dp0\n", []),
    ("shift only in a comment, an echo, quotes or a label name",
     "rem shift\necho press shift & echo x\nset \"a=shift\"\ngoto shift\n:shift\necho %~dp0\n", []),
    ("percent signs that are no %0: %% and variables",
     "shift\nset /a r=n %% 10\necho %errorlevel%0 %%~dp0\n", []),
]


def main():
    failed = 0
    for what, text, lines in CASES:
        got = [n for n, _ in lint_cmd.findings(text)]
        if got != lines:
            print("test_lint_cmd: FAIL %s: lines %s, expected %s" % (what, got, lines))
            failed += 1

    # The kit's own check.cmd passes, and fails once its shift /1 is bare.
    with open(os.path.join(SOURCE, "kit", "check.cmd"), encoding="latin-1") as f:
        kit = f.read()
    if lint_cmd.findings(kit):
        print("test_lint_cmd: FAIL kit/check.cmd: %s" % lint_cmd.findings(kit))
        failed += 1
    if "\nshift /1\n" not in kit:
        print("test_lint_cmd: FAIL kit/check.cmd has no line \"shift /1\" to plant the fault in")
        failed += 1
    else:
        planted = kit.replace("\nshift /1\n", "\nshift\n", 1)
        line = kit[:kit.index("\nshift /1\n")].count("\n") + 2
        got = [n for n, _ in lint_cmd.findings(planted)]
        if got != [line]:
            print("test_lint_cmd: FAIL a bare shift planted in kit/check.cmd at line %d: "
                  "findings at %s" % (line, got))
            failed += 1

    if failed:
        print("test_lint_cmd: %d of %d cases failed" % (failed, len(CASES) + 2))
        return 1
    print("test_lint_cmd: %d cases, and a bare shift planted in kit/check.cmd is found"
          % len(CASES))
    return 0


if __name__ == "__main__":
    sys.exit(main())
