#!/usr/bin/env python3
"""Lists the engine's shared globals and the folders that write them; fails
when a folder writes a global of another folder instead of calling one of its
owner's functions, and when SOURCE_ROOT holds no engine folder, implausibly
few sources or implausibly few globals.

A shared global is a namespace-scope variable declared extern in a header; its
owner is the folder of that header. Reads anywhere are fine.

Usage: check_owners.py SOURCE_ROOT           check the tree
       check_owners.py --list SOURCE_ROOT    every global with its writers
       check_owners.py --self-test           show that a foreign write is caught

The reading is textual, not a compiler's: it sees assignments, increments,
atomic stores, memset-like calls, non-const references and pointers bound to
the global, and its address handed out. A write through a pointer or reference
obtained elsewhere (a function returning one) is not seen.
"""
import os
import re
import sys
import tempfile

FOLDERS = ["platform", "board", "eval", "tablebase", "search", "smp", "book", "uci", "bookmaker"]

# The tree holds about a hundred sources and over a hundred shared globals;
# far fewer means a wrong root, sources moved where this check no longer
# looks, or a reading that no longer sees the declarations.
MIN_SOURCES = 50
MIN_GLOBALS = 50

# Writes let stand, by global and writing folder.
ALLOWED = {
    # The search instances are the search's and the parallel search's working
    # data, declared with the board so that set-up and the game record reach
    # the root Position.
    ("SearchInstances", "search"),
    ("SearchInstances", "smp"),
    # Each thread's stop, state and hand-over: every node of the search reads
    # its own thread's stop, and the parallel search hands work over in them.
    ("ThreadRecords", "smp"),
}

EXTERN = re.compile(r"^[ \t]*extern\s+(?!\"C\")([^;()]*?)\b(\w+)\s*((?:\[[^\]]*\]\s*)*);", re.MULTILINE)
ASSIGN = re.compile(r"\s*(=(?!=)|\+=|-=|\*=|/=|%=|\|=|&=|\^=|<<=|>>=|\+\+|--)")
MUTATORS = {"store", "fetch_add", "fetch_sub", "fetch_or", "fetch_and", "fetch_xor", "exchange",
            "compare_exchange_weak", "compare_exchange_strong", "fill", "clear", "reset", "swap",
            "assign", "push_back", "emplace_back", "resize"}
# Calls that write through their first argument.
FILLERS = r"(?:std::)?(?:relaxed_store|memset|memcpy|memmove|strcpy|strncpy|snprintf|vsnprintf|fgets|fread|" \
          r"fill|fill_n)"


def strip(text):
    """Comments and string and character literals blanked, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == '"' and i > 0 and text[i - 1] == "R" and not text[i - 2:i - 1].isalnum():
            m = re.compile(r'"([^(]*)\(').match(text, i)
            j = text.find(")" + m.group(1) + '"', i) if m else -1
            j = n if j < 0 else j + len(m.group(1)) + 2
            out.append("\n" * text.count("\n", i, j) + '""')
            i = j
        elif c == "'" and i > 0 and text[i - 1].isalnum():  # digit separator
            out.append(c)
            i += 1
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def sources(root):
    for folder in FOLDERS:
        for directory, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if name.endswith((".h", ".cpp")):
                    path = os.path.join(directory, name)
                    with open(path, encoding="utf-8", errors="replace") as f:
                        yield folder, os.path.relpath(path, root), strip(f.read())


def globals_of(files):
    found = {}
    for folder, path, text in files:
        if not path.endswith(".h"):
            continue
        for m in EXTERN.finditer(text):
            kind, name = m.group(1), m.group(2)
            # A const object (not a pointer to const) cannot be written.
            if re.match(r"\s*(const|constexpr)\b", kind) and "*" not in kind:
                continue
            found[name] = folder
    return found


def skip_postfix(text, i):
    """Past subscripts and member accesses after a name; returns the end and
    the last member named (for a call such as .store)."""
    member = None
    while True:
        j = i
        while j < len(text) and text[j] in " \t\n":
            j += 1
        if j < len(text) and text[j] == "[":
            depth = 0
            while j < len(text):
                depth += {"[": 1, "]": -1}.get(text[j], 0)
                j += 1
                if depth == 0:
                    break
            i, member = j, None
            continue
        m = re.compile(r"(\.|->)\s*(\w+)").match(text, j)
        if m:
            i, member = m.end(), m.group(2)
            continue
        return i, member


def writes_in(text, name):
    """Line numbers and kinds of the writes to name in a stripped source."""
    found = []
    for m in re.finditer(r"(?<![\w.>:])\b%s\b" % re.escape(name), text):
        start, end = m.start(), m.end()
        line = text.count("\n", 0, start) + 1
        before = text[:start].rstrip()
        after, member = skip_postfix(text, end)
        kind = None
        if member in MUTATORS and text[after:].lstrip().startswith("("):
            kind = f".{member}()"
        elif ASSIGN.match(text, after) and not text[after:].lstrip().startswith("=="):
            kind = "assignment"
        elif before.endswith(("++", "--")):
            kind = "increment"
        elif re.search(r"(^|[^&\w)\]\s])\s*&$", before) or re.search(r"\b(return|case)\s*&$", before):
            kind = "address taken"
        elif re.search(FILLERS + r"\s*\(\s*(std::begin\s*\(\s*|std::data\s*\(\s*)?$", before):
            kind = "filled"
        elif re.search(r"(^|[^\w:<>\s])\s*((\w+\s+)*)[\w:<>]+\s*[&*]\s*\w+\s*(=|:)$", before) and \
                not re.search(r"\bconst\s+[\w:<>]+\s*[&*]\s*\w+\s*(=|:)$", before):
            kind = "non-const reference"
        if kind:
            found.append((line, kind))
    return found


def audit(root):
    files = list(sources(root))
    owners = globals_of(files)
    writers = {name: {} for name in owners}
    for folder, path, text in files:
        for name in owners:
            if name not in text:
                continue
            for line, kind in writes_in(text, name):
                writers[name].setdefault(folder, []).append(f"{path}:{line} ({kind})")
    return owners, writers


def foreign(owners, writers):
    return [(name, owners[name], folder, where) for name in sorted(owners)
            for folder, where in sorted(writers[name].items())
            if folder != owners[name] and (name, folder) not in ALLOWED]


def thin_tree(root):
    """Why the tree under root is not the engine's, or None."""
    files = list(sources(root))
    for folder in FOLDERS:
        if not any(f == folder for f, _, _ in files):
            return f"no source in {os.path.join(root, folder)}/"
    if len(files) < MIN_SOURCES:
        return f"only {len(files)} sources under {root}, at least {MIN_SOURCES} expected"
    found = len(globals_of(files))
    if found < MIN_GLOBALS:
        return f"only {found} shared globals under {root}, at least {MIN_GLOBALS} expected"
    return None


def check(root, listing):
    thin = thin_tree(root)
    if thin:
        print(f"owners: {thin}: not the engine's source tree")
        return 1
    owners, writers = audit(root)
    if listing:
        for name in sorted(owners, key=lambda n: (FOLDERS.index(owners[n]), n)):
            folders = ", ".join(sorted(writers[name], key=FOLDERS.index)) or "-"
            print(f"{owners[name]:10} {name:28} written in: {folders}")
    bad = foreign(owners, writers)
    for name, owner, folder, where in bad:
        for w in where:
            print(f"{w}: writes {name}, owned by {owner}/")
    print(f"owners: {len(owners)} shared globals, {sum(len(w) for *_, w in bad)} writes outside their owners")
    return 1 if bad else 0


def self_test():
    with tempfile.TemporaryDirectory() as root:
        def write(path, text):
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        write("board/game.h", "extern int GamePly;\nextern const int TABLE[4];\nextern int Record[8];\n"
                              "inline void game_set_ply(int p) { GamePly = p; }\n")
        write("board/game.cpp", "int GamePly = 0;\nvoid f() { ++GamePly; Record[2] = 1; }\n")
        write("search/root.cpp", "// GamePly = 3;\nint g() { const int& r = Record[1]; "
                                 "if (GamePly == 2) game_set_ply(GamePly + 1); s.GamePly = 4; p->Record[0] = 1; "
                                 "return TABLE[GamePly] + r; }\n")
        owners, writers = audit(root)
        if sorted(owners) != ["GamePly", "Record"] or foreign(owners, writers):
            print(f"self-test: a tree that writes only through owners was refused: {writers}")
            return 1
        cases = ["GamePly = 3;", "GamePly++;", "--GamePly;", "GamePly += 2;", "Record[GamePly] |= 1;",
                 "std::memset(Record, 0, 8);", "int* p = &GamePly;", "for (int& r : Record) r = 0;",
                 "int& r = Record[1];"]
        for case in cases:
            write("uci/commands.cpp", "void h() { %s }\n" % case)
            bad = foreign(*audit(root))
            if len(bad) != 1 or bad[0][2] != "uci":
                print(f"self-test: the foreign write '{case}' was not reported alone: {bad}")
                return 1
        for folder in FOLDERS:
            write(f"{folder}/x.h", "extern int X%s;\n" % folder)
        if not (thin_tree(root) or "").startswith("only "):
            print("self-test: a tree of a dozen files passed for the engine's")
            return 1
    with tempfile.TemporaryDirectory() as empty:
        if check(empty, False) != 1:
            print("self-test: an empty tree passed")
            return 1
    print(f"self-test: {len(cases)} kinds of foreign write caught, an empty or thin tree refused")
    return 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    if len(sys.argv) == 3 and sys.argv[1] == "--list":
        sys.exit(check(sys.argv[2], True))
    if len(sys.argv) == 2:
        sys.exit(check(sys.argv[1], False))
    print(__doc__)
    sys.exit(2)
