"""tolvan-book through the real programs: a book made from a small Polyglot
book (written by Debian's polyglot from a few games) is played by both
engines, and bad input is refused with nothing written; pipes are read
whole, an input is never written over, and a book made again keeps its
mode.

Usage: book_maker.py TOLVAN_BOOK TOLVAN_SP TOLVAN_MP
"""
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import threading

from engine import Engine

DEFAULT_BOOK = "V11Book2.vqz"
POLYGLOT = shutil.which("polyglot") or "/usr/games/polyglot"

# make-book keeps a move when its games gave it a point and drops the moves
# that never scored (1.d4, 1...e5, 2...Nc6, 2.c4): the positions after them
# are still in its book, with the other side's answers, and tolvan-book
# reaches them through the moves it left out.
GAMES = """[Event "a"]
[Result "1-0"]

1. e4 e5 2. Nf3 Nc6 3. Bb5 1-0

[Event "b"]
[Result "1/2-1/2"]

1. e4 c5 2. Nf3 d6 1/2-1/2

[Event "c"]
[Result "0-1"]

1. d4 d5 2. c4 e6 0-1
"""

# Position (moves from the start) -> the book's only move there.
IN_BOOK = [
    ("", "e2e4"),
    ("e2e4", "c7c5"),
    ("e2e4 e7e5", "g1f3"),
    ("e2e4 e7e5 g1f3 b8c6", "f1b5"),
    ("e2e4 c7c5 g1f3", "d7d6"),
    ("d2d4", "d7d5"),
    ("d2d4 d7d5 c2c4", "e7e6"),
]
OUT_OF_BOOK = ["a2a3", "e2e4 c7c5 g1f3 d7d6 d2d4"]


def run_book(tool, args, cwd):
    return subprocess.run([tool] + args, cwd=cwd, capture_output=True, text=True, timeout=120)


def make_small_book(tool, folder):
    if not os.access(POLYGLOT, os.X_OK):
        raise AssertionError(POLYGLOT + " is missing: tools/install-deps.sh book installs it")
    with open(os.path.join(folder, "games.pgn"), "w") as f:
        f.write(GAMES)
    subprocess.run([POLYGLOT, "make-book", "-pgn", "games.pgn", "-bin", "small.bin", "-min-game", "1"],
                   cwd=folder, check=True, capture_output=True, timeout=60)
    done = run_book(tool, ["-o", DEFAULT_BOOK, "small.bin"], folder)
    assert done.returncode == 0, done.stderr
    # One summary line: positions, records, entries, moves skipped.
    assert done.stdout.startswith(DEFAULT_BOOK + ": 8 positions, 8 records; 8 Polyglot entries read"), done.stdout
    assert sorted(os.listdir(folder)) == sorted(["games.pgn", "small.bin", DEFAULT_BOOK]), os.listdir(folder)
    mode = stat.S_IMODE(os.stat(os.path.join(folder, DEFAULT_BOOK)).st_mode)
    assert mode & 0o044 == 0o044, oct(mode)  # readable as any file the user writes
    with open(os.path.join(folder, DEFAULT_BOOK), "rb") as f:
        return f.read()


def search(engine, command):
    engine.send(command)
    _, seen = engine.expect(r"^bestmove ", 120)
    return seen[-1].split()[1], [l for l in seen if l.startswith("info ") and " pv " in l]


def engines_play_the_book(tool, engines):
    folder = tempfile.mkdtemp(prefix="tolvan-book-e2e-")
    try:
        book = make_small_book(tool, folder)
        for binary in engines:
            e = Engine(binary, files={DEFAULT_BOOK: book})
            try:
                e.send("uci")
                _, seen = e.expect(r"^uciok$", 30)
                assert "option name Book Status type string default Loaded OK" in seen, seen
                e.isready()
                for line, move in IN_BOOK:
                    e.send("ucinewgame")
                    e.send("position startpos" + (" moves " + line if line else ""))
                    best, pvs = search(e, "go wtime 60000 btime 60000")
                    # A book move is played without a search: 0 nodes.
                    assert best == move, (binary, line, best)
                    assert len(pvs) == 1 and " nodes 0 " in pvs[0], (binary, line, pvs)
                for line in OUT_OF_BOOK:
                    e.send("ucinewgame")
                    e.send("position startpos moves " + line)
                    best, pvs = search(e, "go wtime 2000 btime 2000")
                    assert pvs and all(" nodes 0 " not in l for l in pvs), (binary, line, pvs)
                assert e.quit() == 0
            finally:
                e.cleanup()
    finally:
        shutil.rmtree(folder)


def polyglot_bytes(entries):
    """entries: (key, move word, weight), written in the given order."""
    return b"".join(struct.pack(">QHHI", k, m, w, 0) for k, m, w in entries)


START_KEY = 0x463B96181691FC9C  # the start position's Polyglot key
E2E4 = 12 << 6 | 28  # from e2, to e4

BAD_INPUT = [
    # (what, files to write, arguments, a part of the message, exit code)
    ("a missing file", {}, ["-o", "out.vqz", "missing.bin"], "missing.bin", 1),
    ("a Polyglot book of a size no entry size divides", {"odd.bin": polyglot_bytes([(START_KEY, E2E4, 1)]) + b"x"},
     ["-o", "out.vqz", "odd.bin"], "not a whole number of 16-byte entries", 1),
    ("a Polyglot book out of key order",
     {"unsorted.bin": polyglot_bytes([(START_KEY, E2E4, 1), (START_KEY - 1, E2E4, 1)])},
     ["-o", "out.vqz", "unsorted.bin"], "out of key order", 1),
    ("a Polyglot book without the start position", {"far.bin": polyglot_bytes([(1, E2E4, 1)])},
     ["-o", "out.vqz", "far.bin"], "start position", 1),
    ("an empty PGN file", {"empty.pgn": b""}, ["-o", "out.vqz", "empty.pgn"], "no game read", 1),
    ("a PGN file of no moves", {"junk.pgn": b"hello, world\n"}, ["-o", "out.vqz", "junk.pgn"], "no game read", 1),
    ("no move played by enough games", {"one.pgn": b"1. e4 e5 *\n"}, ["-o", "out.vqz", "one.pgn"],
     "--min-games", 1),
    ("a folder given as a file", {}, ["-o", "out.vqz", "folder.pgn"], "folder.pgn", 1),
    ("the two kinds mixed", {"a.pgn": b"1. e4 *\n", "b.bin": polyglot_bytes([(START_KEY, E2E4, 1)])},
     ["-o", "out.vqz", "a.pgn", "b.bin"], "mix", 2),
    ("--max-ply 0", {"a.pgn": b"1. e4 *\n"}, ["--max-ply", "0", "-o", "out.vqz", "a.pgn"], "--max-ply", 2),
    ("--max-ply 1001", {"a.pgn": b"1. e4 *\n"}, ["--max-ply", "1001", "-o", "out.vqz", "a.pgn"], "--max-ply", 2),
    ("--max-ply without a number", {"a.pgn": b"1. e4 *\n"}, ["-o", "out.vqz", "a.pgn", "--max-ply"], "--max-ply", 2),
    ("--min-games 0", {"a.pgn": b"1. e4 *\n"}, ["--min-games", "0", "-o", "out.vqz", "a.pgn"], "--min-games", 2),
    ("--min-games 1e3", {"a.pgn": b"1. e4 *\n"}, ["--min-games", "1e3", "-o", "out.vqz", "a.pgn"],
     "--min-games", 2),
    ("--min-games for a Polyglot book", {"b.bin": polyglot_bytes([(START_KEY, E2E4, 1)])},
     ["--min-games", "2", "-o", "out.vqz", "b.bin"], "--min-games", 2),
    ("an unknown option", {"a.pgn": b"1. e4 *\n"}, ["--max-plies", "3", "-o", "out.vqz", "a.pgn"], "unknown", 2),
    ("no book to write", {"a.pgn": b"1. e4 *\n"}, ["a.pgn"], "-o", 2),
    ("nothing to read", {}, ["-o", "out.vqz"], "no Polyglot book or PGN file", 2),
    ("a book in a folder that is not there", {"a.pgn": b"1. e4 *\n"},
     ["--min-games", "1", "-o", "nowhere/out.vqz", "a.pgn"], "nowhere/out.vqz", 1),
]


def bad_input_writes_nothing(tool):
    old = b"\x01\x00\x00\x00" + b"an older book"[:8]
    for what, files, args, message, code in BAD_INPUT:
        folder = tempfile.mkdtemp(prefix="tolvan-book-bad-")
        try:
            os.mkdir(os.path.join(folder, "folder.pgn"))
            for name, content in files.items():
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(content)
            with open(os.path.join(folder, "out.vqz"), "wb") as f:
                f.write(old)
            before = sorted(os.listdir(folder))
            done = run_book(tool, args, folder)
            assert done.returncode == code, (what, done.returncode, done.stderr)
            assert message in done.stderr, (what, done.stderr)
            assert done.stdout == "", (what, done.stdout)
            with open(os.path.join(folder, "out.vqz"), "rb") as f:
                assert f.read() == old, what
            assert sorted(os.listdir(folder)) == before, (what, os.listdir(folder))
        finally:
            shutil.rmtree(folder)
    # The same run with good input replaces the book.
    folder = tempfile.mkdtemp(prefix="tolvan-book-bad-")
    try:
        with open(os.path.join(folder, "out.vqz"), "wb") as f:
            f.write(old)
        with open(os.path.join(folder, "b.bin"), "wb") as f:
            f.write(polyglot_bytes([(START_KEY, E2E4, 1)]))
        done = run_book(tool, ["-o", "out.vqz", "b.bin"], folder)
        assert done.returncode == 0, done.stderr
        with open(os.path.join(folder, "out.vqz"), "rb") as f:
            data = f.read()
        assert len(data) == 12 and struct.unpack("<I", data[:4])[0] == 1, data
        assert sorted(os.listdir(folder)) == ["b.bin", "out.vqz"], os.listdir(folder)
    finally:
        shutil.rmtree(folder)


FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")


def pipes_read_whole(tool):
    """A Polyglot book and PGN games through an anonymous pipe and a FIFO give
    the book and the summary their files give: nothing of a pipe is lost to
    telling its kind. Both inputs are far over a read buffer, and the pipe's
    name says nothing of its kind."""
    folder = tempfile.mkdtemp(prefix="tolvan-book-pipe-")
    try:
        shutil.copy(os.path.join(FIXTURES, "walks.pgn"), os.path.join(folder, "games.pgn"))
        subprocess.run([POLYGLOT, "make-book", "-pgn", "games.pgn", "-bin", "book.bin", "-min-game", "1"],
                       cwd=folder, check=True, capture_output=True, timeout=60)
        for name, options in (("book.bin", []), ("games.pgn", ["--min-games", "1"])):
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            assert len(data) > 65536, (name, len(data))
            done = run_book(tool, options + ["-o", "file.vqz", name], folder)
            assert done.returncode == 0, done.stderr
            with open(os.path.join(folder, "file.vqz"), "rb") as f:
                expected = f.read()
            summary = done.stdout.split(":", 1)[1]

            fifo = os.path.join(folder, "fifo")
            os.mkfifo(fifo)

            def feed():
                with open(fifo, "wb") as f:
                    f.write(data)

            writer = threading.Thread(target=feed, daemon=True)
            writer.start()
            for kind, path, stdin in (("pipe", "/dev/stdin", data), ("FIFO", "fifo", None)):
                done = subprocess.run([tool] + options + ["-o", "piped.vqz", path], cwd=folder, input=stdin,
                                      capture_output=True, timeout=120)
                assert done.returncode == 0, (name, kind, done.stderr)
                assert done.stdout.decode().split(":", 1)[1] == summary, (name, kind, done.stdout, summary)
                with open(os.path.join(folder, "piped.vqz"), "rb") as f:
                    assert f.read() == expected, (name, kind)
            writer.join(30)
            os.unlink(fifo)
    finally:
        shutil.rmtree(folder)


def output_is_never_an_input(tool):
    """-o naming an input, by its own name, another spelling of it or a hard
    link, is refused and the input left as it was."""
    folder = tempfile.mkdtemp(prefix="tolvan-book-same-")
    try:
        os.mkdir(os.path.join(folder, "sub"))
        book = polyglot_bytes([(START_KEY, E2E4, 1)])
        with open(os.path.join(folder, "in.bin"), "wb") as f:
            f.write(book)
        os.link(os.path.join(folder, "in.bin"), os.path.join(folder, "linked.bin"))
        for out in ("in.bin", "sub/../in.bin", "linked.bin"):
            done = run_book(tool, ["-o", out, "in.bin"], folder)
            assert done.returncode == 2 and "is the input in.bin" in done.stderr, (out, done.returncode, done.stderr)
            assert done.stdout == "", (out, done.stdout)
            with open(os.path.join(folder, "in.bin"), "rb") as f:
                assert f.read() == book, out
            assert sorted(os.listdir(folder)) == ["in.bin", "linked.bin", "sub"], (out, os.listdir(folder))
    finally:
        shutil.rmtree(folder)


def book_made_again_keeps_its_mode(tool):
    """A read-only book made again stays read-only (the engine does not learn
    into it); a new book gets 0666 less the umask."""
    folder = tempfile.mkdtemp(prefix="tolvan-book-mode-")
    try:
        with open(os.path.join(folder, "in.bin"), "wb") as f:
            f.write(polyglot_bytes([(START_KEY, E2E4, 1)]))
        for old_mode in (0o444, 0o600):
            out = os.path.join(folder, "kept.vqz")
            with open(out, "wb") as f:
                f.write(b"\0\0\0\0")
            os.chmod(out, old_mode)
            done = run_book(tool, ["-o", "kept.vqz", "in.bin"], folder)
            assert done.returncode == 0, done.stderr
            assert os.path.getsize(out) == 12, "the book was not made again"
            mode = stat.S_IMODE(os.stat(out).st_mode)
            assert mode == old_mode, (oct(old_mode), oct(mode))
        done = subprocess.run([tool, "-o", "new.vqz", "in.bin"], cwd=folder, capture_output=True, text=True,
                              timeout=60, preexec_fn=lambda: os.umask(0o027))
        assert done.returncode == 0, done.stderr
        mode = stat.S_IMODE(os.stat(os.path.join(folder, "new.vqz")).st_mode)
        assert mode == 0o640, oct(mode)
    finally:
        shutil.rmtree(folder)


def main():
    tool, engines = os.path.abspath(sys.argv[1]), [os.path.abspath(p) for p in sys.argv[2:]]
    failed = 0
    for name, fn in [("engines play a book made from a Polyglot book", lambda: engines_play_the_book(tool, engines)),
                     ("bad input writes nothing", lambda: bad_input_writes_nothing(tool)),
                     ("pipes are read whole", lambda: pipes_read_whole(tool)),
                     ("the book is never written over an input", lambda: output_is_never_an_input(tool)),
                     ("a book made again keeps its mode", lambda: book_made_again_keeps_its_mode(tool))]:
        try:
            fn()
            print("PASS", name)
        except Exception as e:  # report every scenario, then fail
            failed += 1
            print("FAIL", name, "-", e)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
