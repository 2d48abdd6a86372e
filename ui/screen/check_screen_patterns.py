#!/usr/bin/env python3
"""Finds the screen patterns the UI layer cannot refuse at compile time (ui/README.md):

- a braced temporary in a co_await expression, `co_await f({.title = ...})` or
  `co_await f(Args{...})`: g++ 12 destroys it twice;
- a `ui::runToEnd` closure in a file of widget states that captures `this` or everything by
  reference: the work outlives the widget, so the capture dangles.

Usage: check_screen_patterns.py <file or folder>...  Exits 1 and lists the places it found.
"""

import pathlib
import re
import sys

SOURCE_SUFFIXES = {".cc", ".h"}
WIDGET_STATE = re.compile(r"\b(?:State|ConsumerState)<")
RUN_TO_END_CAPTURE = re.compile(r"\brunToEnd\(\s*\[([^\]]*)\]")


def blank_comments_and_literals(text):
    """The text with comments, string and character literals blanked, lines kept."""

    def blank(match):
        return re.sub(r"[^\n]", " ", match.group(0))

    pattern = re.compile(
        r'//[^\n]*|/\*.*?\*/|R"([^(]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
        re.S)
    return pattern.sub(blank, text)


LAMBDA_HEAD_END = re.compile(r"\)\s*(?:mutable\s*)?(?:->[^(){};]*)?$")
BRACED_ARGUMENT = re.compile(r"[(,]\s*(?:[A-Za-z_][\w:]*(?:<[^<>;]*>)?\s*)?\{")


def co_await_expression(code, start):
    """The text from a co_await to the end of its expression (`;`, an unmatched closing
    bracket, or a block opened at the expression's own level), lambda bodies left out: their
    temporaries are their own."""
    depth = 0
    kept = []
    i = start
    while i < len(code):
        c = code[i]
        if c in "([":
            depth += 1
        elif c in ")]":
            if depth == 0:
                break
            depth -= 1
        elif c == "{":
            if depth == 0:
                break
            if LAMBDA_HEAD_END.search("".join(kept)):
                i = matching_brace(code, i) + 1
                kept.append(" ")
                continue
        elif c in ";}" and depth == 0:
            break
        kept.append(c)
        i += 1
    return "".join(kept)


def matching_brace(code, open_at):
    depth = 0
    for i in range(open_at, len(code)):
        if code[i] == "{":
            depth += 1
        elif code[i] == "}":
            depth -= 1
            if depth == 0:
                return i
    return len(code)


def braced_temporaries(code):
    for await_match in re.finditer(r"\bco_await\b", code):
        if BRACED_ARGUMENT.search(co_await_expression(code, await_match.end())):
            yield await_match.start()


def line_of(code, offset):
    return code.count("\n", 0, offset) + 1


def check_file(path):
    text = path.read_text(encoding="utf-8", errors="replace")
    code = blank_comments_and_literals(text)
    found = []
    for offset in braced_temporaries(code):
        found.append((line_of(code, offset),
                      "braced temporary in a co_await expression: name it first"))
    if WIDGET_STATE.search(code) and not path.stem.endswith("_test"):
        for capture in RUN_TO_END_CAPTURE.finditer(code):
            names = [c.strip() for c in capture.group(1).split(",")]
            if "this" in names or "&" in names or "*this" in names:
                found.append((line_of(code, capture.start()),
                              "runToEnd closure of a widget state captures the widget"))
    return found


def main(arguments):
    files = []
    for argument in arguments:
        root = pathlib.Path(argument)
        if root.is_dir():
            files += sorted(p for p in root.rglob("*")
                            if p.suffix in SOURCE_SUFFIXES
                            and not {"build", "check_samples"} & set(p.parts))
        else:
            files.append(root)
    problems = 0
    for path in files:
        for line, message in check_file(path):
            print(f"{path}:{line}: {message}")
            problems += 1
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
