#!/usr/bin/env python3
"""The book maker's benchmark: tolvan-book converting a Polyglot book, and
reading PGN games side by side with polyglot's make-book on the same games
and the same settings (the first 24 plies, moves of 3 games or more).

Usage: bench_book.py [--runs N] [--games N] BUILD_DIR POLYGLOT_BOOK

The games are random walks through the Polyglot book (tolvan-pgnwalk), made
once into BUILD_DIR/bench-book/ under the book's digest and their count, so
that another book gets games of its own. Each command runs N times, alternating; the
median wall time and the peak memory of each are printed, and tolvan-book's
memory on a tenth of the games, and on that tenth ten times over (as many
games as the whole, the positions of the tenth), to show that it grows with
the positions kept, not with the games read.
"""
import argparse
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import time


MIN_GAMES = 100


def measure(command, cwd):
    """Runs the command under GNU time; returns (wall seconds, user seconds,
    peak KB). A child of this process would start its peak from ours."""
    report = os.path.join(cwd, "time.out")
    start = time.monotonic()
    done = subprocess.run(["/usr/bin/time", "-o", report, "-f", "%U %M"] + command, cwd=cwd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    wall = time.monotonic() - start
    if done.returncode != 0:
        sys.exit("failed (%d): %s\n%s" % (done.returncode, " ".join(command), done.stderr.decode(errors="replace")))
    with open(report) as f:
        user, peak = f.read().split()[-2:]
    return wall, float(user), int(peak)


def book_digest(book):
    digest = hashlib.sha256()
    with open(book, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            digest.update(chunk)
    return digest.hexdigest()[:16]


def games_file(build, book, digest, games, folder):
    path = os.path.join(folder, "walks-%s-%d.pgn" % (digest, games))
    if not os.path.exists(path):
        print("making %d games: %s" % (games, path), flush=True)
        with open(path + ".part", "w") as out:
            subprocess.run([os.path.join(build, "tolvan-pgnwalk"), "--games", str(games), "--plies", "80",
                            "--seed", "1", book], stdout=out, check=True)
        os.rename(path + ".part", path)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--games", type=int, default=100000)
    parser.add_argument("build")
    parser.add_argument("book")
    args = parser.parse_args()
    # A tenth of the games is measured too, and needs moves that 3 of its
    # games played.
    if args.games < MIN_GAMES:
        sys.exit("bench_book.py: --games (BOOK_GAMES) is a count of %d or more, not %d" % (MIN_GAMES, args.games))
    if args.runs < 1:
        sys.exit("bench_book.py: --runs (BOOK_RUNS) is a count of 1 or more, not %d" % args.runs)
    try:
        digest = book_digest(args.book)
    except OSError as e:
        sys.exit("bench_book.py: cannot read the Polyglot book %s: %s" % (args.book, e.strerror or e))
    polyglot = shutil.which("polyglot") or "/usr/games/polyglot"
    tool = os.path.abspath(os.path.join(args.build, "tolvan-book"))
    folder = os.path.abspath(os.path.join(args.build, "bench-book"))
    os.makedirs(folder, exist_ok=True)
    pgn = games_file(args.build, args.book, digest, args.games, folder)
    tenth = games_file(args.build, args.book, digest, args.games // 10, folder)
    # The tenth ten times over: as many games as the whole, the positions of
    # the tenth.
    repeated = os.path.join(folder, "walks-%s-%d-ten-times.pgn" % (digest, args.games // 10))
    if not os.path.exists(repeated):
        # Copied in pieces: a child's peak memory starts from this process's.
        with open(repeated + ".part", "wb") as out:
            for _ in range(10):
                with open(tenth, "rb") as f:
                    shutil.copyfileobj(f, out)
        os.rename(repeated + ".part", repeated)

    commands = [
        ("tolvan-book, Polyglot book", [tool, "-o", "polyglot.vqz", os.path.abspath(args.book)]),
        ("tolvan-book, %d games" % args.games, [tool, "-o", "games.vqz", pgn]),
        ("polyglot make-book, %d games" % args.games,
         [polyglot, "make-book", "-pgn", pgn, "-bin", "games.bin", "-max-ply", "24", "-min-game", "3"]),
        ("tolvan-book, %d games" % (args.games // 10), [tool, "-o", "tenth.vqz", tenth]),
        ("tolvan-book, those %d ten times" % (args.games // 10), [tool, "-o", "repeated.vqz", repeated]),
    ]
    results = {name: [] for name, _ in commands}
    for run in range(args.runs):
        for name, command in commands:
            results[name].append(measure(command, folder))
    print("%-36s %10s %10s %10s" % ("median of %d runs" % args.runs, "wall s", "user s", "peak MB"))
    for name, _ in commands:
        runs = results[name]
        print("%-36s %10.2f %10.2f %10.1f" % (name, statistics.median(r[0] for r in runs),
                                              statistics.median(r[1] for r in runs),
                                              max(r[2] for r in runs) / 1024))
    ours = [r[0] for r in results[commands[1][0]]]
    theirs = [r[0] for r in results[commands[2][0]]]
    print("tolvan-book / polyglot on the games, wall time, run by run: %s" %
          " ".join("%.2f" % (a / b) for a, b in zip(ours, theirs)))


if __name__ == "__main__":
    main()
