#!/usr/bin/env python3
"""Node rate against Debian's stockfish on the same machine in the same run.

Both engines search the same middlegame positions for the same fixed time,
single-threaded with the same hash size, one position after the other and
alternating which engine goes first, so that load from other work on a shared
machine falls on both alike. Each rate is nodes * 1000 / time from the engine's
last info line that reports both; the result is the median over the positions
of tolvan's rate divided by stockfish's.

All engines run on one processor (the last one this process may use, or
--cpu N): cores of a shared machine differ in speed from minute to minute, and
with the engines on different cores that difference, not the code, set the
ratio of a run.

usage: speed_vs_stockfish.py TOLVAN [TOLVAN...] [--stockfish PATH] [--movetime MS] [--hash MB] [--cpu N]

Several tolvan programs (two builds, say) take their turns in the same run,
each with its own ratio.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

# Twenty middlegames from common openings, twelve or so moves in.
POSITIONS = [
    "r2qr1k1/1bpnbppp/p2p1n2/1p2p3/3PP3/2P2N1P/PPBN1PP1/R1BQR1K1 w - - 5 13",
    "r2q1rk1/3nbppp/p2pbn2/1p2p3/4P1P1/1NN1BP2/PPPQ3P/2KR1B1R w - - 0 12",
    "r1b2rk1/ppq2ppp/2n1pn2/2p5/2BP4/P1P1PN2/5PPP/R1BQ1RK1 w - - 1 11",
    "r1b2rk1/pp1nqppp/2p5/4p3/2BP4/2R1PN2/PP3PPP/3Q1RK1 w - - 0 13",
    "r1b2rk1/pp1nqppp/2n1p3/3pP3/2pP1P2/2N2N2/PPPQ2PP/2KR1B1R w - - 0 11",
    "r2qk2r/pp1nbpp1/2p1pn1p/7P/3P4/3Q1NN1/PPPB1PP1/2KR3R w kq - 4 13",
    "r1bq1rk1/ppp1n1bp/3p1np1/3Pp3/2P1Pp2/2NN1P2/PP1BB1PP/R2Q1RK1 w - - 0 13",
    "r2q1rk1/ppp1b1pp/1nn1bp2/4p3/8/2NPBNP1/PP2PPBP/2RQ1RK1 w - - 0 11",
    "r2qr1k1/bpp2pp1/p1npbn1p/4p3/PPB1P3/2PP1N1P/3N1PP1/R1BQR1K1 w - - 1 12",
    "r2q1rk1/p2nbppp/bpp1p3/3p4/2PP4/1PB3P1/P2NPPBP/R2Q1RK1 b - - 3 12",
    "r2q1rk1/1p2ppbp/2bp1np1/p7/2PBP3/2N2P2/PP1QB1PP/R4RK1 w - - 0 13",
    "r3kb1r/1bqn1ppp/p3pn2/1p1P4/2p1P3/2N2N2/PPB2PPP/R1BQ1RK1 w kq - 2 13",
    "r3kb1r/p1pp1q1p/b1p2pp1/3nP3/2P2P2/BP6/P3Q1PP/RN2KB1R w KQkq - 2 12",
    "r2q1rk1/1p1nbppp/2p2n2/p3p2b/P3P3/5NPP/1PPN1PB1/R1B1QRK1 w - - 0 12",
    "1rbq1rk1/2n1ppbp/p2p1np1/1ppP4/P3PP1Q/2NB1N2/1PP3PP/R1B2RK1 w - - 0 12",
    "r3qr1k/1ppbp1bp/n2p1np1/p2P1p2/2P5/1QN1BNP1/PP2PPBP/3R1RK1 w - - 6 12",
    "r2q1rk1/ppp1bppp/2n5/3p1b2/2PP4/P1P2N2/4BPPP/R1BQ1RK1 w - - 1 13",
    "r3k2r/pp1qbppp/1nn1p3/1B6/3P4/2N5/PP3PPP/R1BQ1RK1 w kq - 2 13",
    "r1bq1rk1/p4ppp/1pn1p3/8/2BPP3/5N2/P2Q1PPP/R4RK1 w - - 0 13",
    "rnb1k2r/ppp1qp1p/3p3B/8/3PP1pP/2N5/PPP1Q3/R3KB1n w Qkq - 2 13",
]


class Engine:
    def __init__(self, name, path, cwd, options):
        self.name = name
        self.proc = subprocess.Popen([path], cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, text=True, bufsize=1)
        self.send("uci")
        self.wait_for("uciok")
        for option, value in options:
            self.send(f"setoption name {option} value {value}")
        self.ready()

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait_for(self, word):
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                sys.exit(f"{self.name}: ended before '{word}'")
            lines.append(line.split())
            if lines[-1] and lines[-1][0] == word:
                return lines

    def ready(self):
        self.send("isready")
        self.wait_for("readyok")

    def rate(self, fen, movetime):
        """Nodes per second over a search of the given time."""
        self.send("ucinewgame")
        self.send(f"position fen {fen}")
        self.ready()
        self.send(f"go movetime {movetime}")
        nodes = elapsed = None
        for words in self.wait_for("bestmove"):
            if words[:1] != ["info"] or "nodes" not in words or "time" not in words:
                continue
            nodes = int(words[words.index("nodes") + 1])
            elapsed = int(words[words.index("time") + 1])
        if nodes is None:
            sys.exit(f"{self.name}: no info line with nodes and time")
        return nodes * 1000 / max(elapsed, 1)

    def quit(self):
        self.send("quit")
        self.proc.wait(timeout=30)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("tolvan", nargs="+")
    parser.add_argument("--stockfish", default="/usr/games/stockfish")
    parser.add_argument("--movetime", type=int, default=500)
    parser.add_argument("--hash", type=int, default=16)
    parser.add_argument("--cpu", type=int, default=None)
    args = parser.parse_args()

    # The engines inherit this process's processor.
    cpu = args.cpu if args.cpu is not None else max(os.sched_getaffinity(0))
    os.sched_setaffinity(0, {cpu})
    print(f"all engines on processor {cpu}")

    # The engine keeps its files beside itself: run each copy in a folder of its own.
    folders = [tempfile.mkdtemp(prefix="tolvan-speed-") for _ in args.tolvan]
    try:
        tolvans = []
        for i, (path, work) in enumerate(zip(args.tolvan, folders)):
            name = "tolvan" if len(args.tolvan) == 1 else f"tolvan{i + 1}"
            tolvans.append(Engine(name, shutil.copy(path, work), work,
                                  [("Hash", args.hash), ("OwnBook", "false"),
                                   ("Position Learning", "false"), ("Ponder", "false")]))
        stockfish = Engine("stockfish", args.stockfish, folders[0], [("Threads", 1), ("Hash", args.hash)])
        engines = tolvans + [stockfish]
        ratios = {t.name: [] for t in tolvans}
        print(f"{'position':>8}" + "".join(f" {t.name + ' nps':>13} {'ratio':>6}" for t in tolvans) +
              f" {'stockfish nps':>14}")
        for i, fen in enumerate(POSITIONS):
            # Each engine goes first in turn.
            k = i % len(engines)
            rates = {engine.name: engine.rate(fen, args.movetime) for engine in engines[k:] + engines[:k]}
            line = f"{i + 1:>8}"
            for t in tolvans:
                ratio = rates[t.name] / rates["stockfish"]
                ratios[t.name].append(ratio)
                line += f" {rates[t.name]:>13.0f} {ratio:>6.3f}"
            print(line + f" {rates['stockfish']:>14.0f}", flush=True)
        for engine in engines:
            engine.quit()
        for t, path in zip(tolvans, args.tolvan):
            suffix = "" if len(tolvans) == 1 else f" ({path})"
            print(f"search speed vs stockfish: {statistics.median(ratios[t.name]):.3f}{suffix}")
    finally:
        for work in folders:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
