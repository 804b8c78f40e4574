#!/usr/bin/env python3
"""The lint stage's rules for the batch files a Windows user runs (.cmd, .bat).

A bare shift in a file that uses %0 (as %0, %~dp0, %~f0, ...): Windows'
shift moves %0 too ("the value of %1 is copied to %0", Microsoft's page of
the shift command, learn.microsoft.com/windows-server/administration/
windows-commands/shift), so after it %~dp0 no longer names the file's own
folder but is built from the first argument, and a script started with a
switch looks for its files in the current folder. "shift /1" (with command
extensions, which Windows 2000 has) leaves %0 as it was. Wine's cmd keeps
%0 across a bare shift, so no run under Wine shows the fault: this rule is
the guard. Where the %0 stands in the file does not matter: a label and a
goto can run any line after the shift.

    /usr/bin/python3 scripts/lint_cmd.py FILE...

Prints one line per finding, "FILE:LINE: ...", and exits with 1 when there
is any. tests/lint/test_lint_cmd.py plants the faults the rule is for.
"""
import re
import sys

# A command of its own: at the start of a line's command, after @, an opening
# parenthesis, a separator (& && | ||), or the condition of an if or the
# "do" of a for (both end in a blank before the command).
SHIFT = re.compile(r"(?i)(?<![^\s&|(@])shift(?![^\s&|)<>])(?P<rest>.*)")
SHIFT_FROM = re.compile(r"\s*/([0-9])")


def comment_or_label(line):
    word = line.lstrip(" \t@")
    return word.startswith(("::", ":")) or re.match(r"(?i)rem(\s|$)", word) is not None


def zero_references(line):
    """The column of each %0 reference (%0, %~dp0, %~$PATH:0, ...) in a line
    of a batch file, read as cmd reads it: %% is a literal percent (or a
    for-variable's), %NAME% a variable, %N and %~...N an argument."""
    found = []
    i = 0
    while i < len(line):
        if line[i] != "%":
            i += 1
            continue
        if line.startswith("%%", i):
            i += 2
            continue
        argument = re.match(r"%(~[a-zA-Z]*(\$[^:%]*:)?)?([0-9*])", line[i:])
        if argument:
            if argument.group(3) == "0":
                found.append(i)
            i += argument.end()
            continue
        end = line.find("%", i + 1)
        i = len(line) if end < 0 else end + 1
    return found


def without_quoted_and_echoed(line):
    """The line with quoted text, the text of echo commands and the label of
    a goto or call blanked, so that a word "shift" in them is not taken for
    the command."""
    def blank(m):
        return " " * len(m.group(0))
    line = re.sub(r'"[^"]*"?', blank, line)
    # A label named shift after goto or call is no command either.
    line = re.sub(r"(?i)(?<![^\s&|(@])(goto|call)\s+:?\S+", blank, line)
    return re.sub(r"(?i)(?<![^\s&|(@])echo(\.|\s)[^&|)]*", blank, line)


def findings(text):
    """[(line number, message)] for one batch file's text."""
    uses, shifts = [], []
    for number, line in enumerate(text.splitlines(), 1):
        if comment_or_label(line):
            continue
        if zero_references(line):
            uses.append(number)
        for m in SHIFT.finditer(without_quoted_and_echoed(line)):
            start = SHIFT_FROM.match(m.group("rest"))
            if start is None or start.group(1) == "0":
                shifts.append(number)
    if not uses:
        return []
    return [(n, "shift without /1 in a file that uses %%0 (line %d): Windows' shift moves %%0 "
                "too, and %%~dp0 then names another folder; give shift /1" % uses[0])
            for n in shifts]


def main(paths):
    status = 0
    for path in paths:
        with open(path, encoding="latin-1") as f:
            text = f.read()
        for number, message in findings(text):
            print("%s:%d: %s" % (path, number, message))
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
