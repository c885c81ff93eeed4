#!/usr/bin/env python3
"""Fails when a folder of the engine includes a header of a folder above it,
and when SOURCE_ROOT holds no engine folder or implausibly few sources.

Usage: check_layers.py SOURCE_ROOT    check the tree
       check_layers.py --self-test    show that a violation is caught
"""
import os
import re
import sys
import tempfile

# The one statement of the layering: a folder may include its own headers and
# those of any folder on a lower or the same level. tests/, tools/ and bench/
# stand outside and may include anything.
LEVELS = {
    "platform": 0,
    "board": 1,
    "eval": 2,
    "tablebase": 2,
    "search": 3,
    "smp": 4,
    "book": 5,
    "uci": 6,
    # The book maker, a program of its own: nothing of the engine includes it.
    "bookmaker": 7,
}
# Folders that may include only the folders named, not every one below them:
# the book maker builds on the board and the book's record layout alone.
ONLY = {
    "bookmaker": {"platform", "board", "book", "bookmaker"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)

# The tree holds about a hundred sources; far fewer means a wrong root or
# sources moved where this check no longer looks.
MIN_SOURCES = 50


def missing_sources(root):
    """Why the tree under root is not the engine's, or None: every folder
    holds sources, and there are enough of them."""
    total = 0
    for folder in LEVELS:
        count = sum(name.endswith((".h", ".cpp"))
                    for _, _, files in os.walk(os.path.join(root, folder)) for name in files)
        if count == 0:
            return f"no source in {os.path.join(root, folder)}/"
        total += count
    if total < MIN_SOURCES:
        return f"only {total} sources under {root}, at least {MIN_SOURCES} expected"
    return None


def violations(root):
    found = []
    for folder in LEVELS:
        top = os.path.join(root, folder)
        for directory, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(directory, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for header in INCLUDE.findall(text):
                    # A bare name is a header beside the file.
                    target = header.split("/")[0] if "/" in header else folder
                    shown = os.path.relpath(path, root)
                    if target not in LEVELS:
                        found.append(f'{shown}: "{header}" is no engine folder')
                    elif LEVELS[target] > LEVELS[folder]:
                        found.append(f'{shown}: "{header}" lies above {folder}/')
                    elif folder in ONLY and target not in ONLY[folder]:
                        found.append(f'{shown}: "{header}" is not among what {folder}/ builds on')
    return found


def check(root):
    missing = missing_sources(root)
    if missing:
        print(f"layering: {missing}: not the engine's source tree")
        return 1
    found = violations(root)
    for line in found:
        print(line)
    print(f"layering: {len(found)} includes against the direction")
    return 1 if found else 0


def self_test():
    with tempfile.TemporaryDirectory() as root:
        def write(path, text):
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        write("board/board.h", '#include "board/base.h"\n#include "platform/fatal.h"\n')
        write("search/search.h", '#include "board/board.h"\n#include "eval/eval.h"\n')
        write("tests/x.cpp", '#include "uci/uci.h"\n')
        if violations(root):
            print("self-test: a tree that keeps the direction was refused")
            return 1
        write("board/make.cpp", '#include "board/board.h"\n#include "search/search.h"\n')
        found = violations(root)
        if found != ['board/make.cpp: "search/search.h" lies above board/']:
            print(f"self-test: the upward include was not reported alone: {found}")
            return 1
        write("bookmaker/pgn.cpp", '#include "board/board.h"\n#include "search/search.h"\n')
        found = violations(root)
        if 'bookmaker/pgn.cpp: "search/search.h" is not among what bookmaker/ builds on' not in found:
            print(f"self-test: the book maker's include of the search was not reported: {found}")
            return 1
        for folder in LEVELS:
            write(f"{folder}/x.h", "")
        if not (missing_sources(root) or "").startswith("only "):
            print("self-test: a tree of a dozen files passed for the engine's")
            return 1
    with tempfile.TemporaryDirectory() as empty:
        if check(empty) != 1:
            print("self-test: an empty tree passed")
            return 1
    print("self-test: an upward include and one outside what a folder builds on are caught, "
          "an empty or thin tree refused")
    return 0


if __name__ == "__main__":
    if len(sys.argv) == 2 and sys.argv[1] == "--self-test":
        sys.exit(self_test())
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    sys.exit(check(sys.argv[1]))
