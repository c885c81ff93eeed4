#!/usr/bin/env python3
"""Tactical set of tolvan-mp at a fixed time a move, on one thread and on
eight: how many positions each solves (the best move is one of the set's
answers, or, for a set of mates, the last line announces a mate in at most
the set's number of moves), and every bestmove and PV move legal, as
Debian's stockfish (the referee) sees the moves. The eight-thread count
should be at least the one-thread count.

The set is a tab-separated file with a header: id, fen, bm_uci (moves
separated by blanks), am_uci, dm; the project's mate fixture by default,
larger ones with --set (for instance the shared mate3/mate4 data).

Usage: tactics_smp.py [--set FILE] [--limit N] [--movetime MS] [--threads 1,8]
                      [--referee /usr/games/stockfish] TOLVAN_MP
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SET = os.path.join(HERE, "..", "tests", "fixtures", "mate.tsv")
MOVE = re.compile(r"^[a-h][1-8][a-h][1-8][qnrb]?$")


class Program:
    def __init__(self, binary, folder=None):
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, cwd=folder)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def until(self, prefix):
        lines = []
        for line in self.proc.stdout:
            line = line.rstrip("\n")
            lines.append(line)
            if line.startswith(prefix):
                return lines
        raise RuntimeError("output ended before %r" % prefix)

    def close(self):
        self.send("quit")
        self.proc.wait(30)


class Referee(Program):
    """Legal moves as stockfish lists them ("go perft 1")."""

    def legal(self, fen, moves):
        self.send("position fen %s moves %s" % (fen, " ".join(moves)) if moves else "position fen " + fen)
        self.send("go perft 1")
        lines = self.until("Nodes searched")
        return {line.split(":")[0] for line in lines if ":" in line and MOVE.match(line.split(":")[0])}

    def line_is_legal(self, fen, line):
        return all(move in self.legal(fen, line[:i]) for i, move in enumerate(line))


def load_set(path, limit):
    cases = []
    with open(path) as f:
        next(f)
        for row in f:
            fields = row.rstrip("\n").split("\t")
            if len(fields) >= 5:
                mate = int(fields[4]) if fields[4].strip() else 0
                cases.append((fields[0], fields[1], set(fields[2].split()), mate))
    return cases[:limit] if limit else cases


def solve(binary, cases, threads, movetime, referee):
    """(solved count, illegal lines) on that many threads, one process, ucinewgame each."""
    folder = tempfile.mkdtemp(prefix="tolvan-tactics-")
    program = os.path.join(folder, os.path.basename(binary))
    shutil.copy2(binary, program)
    engine = Program(program, folder)
    try:
        engine.send("uci")
        engine.until("uciok")
        engine.send("setoption name OwnBook value false")
        engine.send("setoption name Core Threads value %d" % threads)
        solved, illegal = 0, []
        for ident, fen, answers, mate in cases:
            engine.send("ucinewgame")
            engine.send("position fen " + fen)
            engine.send("go movetime %d" % movetime)
            lines = engine.until("bestmove")
            best = lines[-1].split()[1]
            pvs = [l.split(" pv ")[1].split() for l in lines if " pv " in l]
            for line in pvs + [[best]]:
                if not referee.line_is_legal(fen, line):
                    illegal.append((ident, " ".join(line)))
            scores = [re.search(r" score mate (-?\d+)", l) for l in lines if " pv " in l]
            announced = int(scores[-1].group(1)) if scores and scores[-1] else 0
            if best in answers or (not answers and 0 < announced <= mate):
                solved += 1
        return solved, illegal
    finally:
        engine.close()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--set", default=DEFAULT_SET)
    parser.add_argument("--limit", type=int, default=0)
    parser.add_argument("--movetime", type=int, default=1000)
    parser.add_argument("--threads", default="1,8")
    parser.add_argument("--referee", default="/usr/games/stockfish")
    args = parser.parse_args()
    cases = [c for c in load_set(args.set, args.limit) if c[2] or c[3]]
    if not cases:
        print("no position with an answer in %s" % args.set)
        return 1
    referee = Referee(args.referee)
    referee.send("uci")
    referee.until("uciok")
    print("%d positions with answers from %s, %d ms a move, load average %.2f" %
          (len(cases), os.path.basename(args.set), args.movetime, os.getloadavg()[0]))
    counts = {}
    failed = False
    for threads in (int(t) for t in args.threads.split(",")):
        solved, illegal = solve(os.path.abspath(args.binary), cases, threads, args.movetime, referee)
        counts[threads] = solved
        print("%d threads: %d of %d solved, %d illegal lines" % (threads, solved, len(cases), len(illegal)))
        for ident, line in illegal[:10]:
            print("  illegal: %s %s" % (ident, line))
        failed = failed or bool(illegal)
    referee.close()
    one, most = counts.get(1), counts.get(max(counts))
    if one is not None and most is not None and most < one:
        print("fewer solved on %d threads than on one" % max(counts))
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
