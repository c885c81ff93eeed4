#!/usr/bin/env python3
"""Checks our tablebase files against Debian's stockfish (make tablebases-check,
and a small sample in make test).

tolvan-tbgen --sample reads random positions of each table from its files:
wins for the side to move within 8 moves and draws. For a win in n stockfish
runs "go mate n" and must report a mate in exactly n, then "go mate n-1"
and must find none: a shorter mate or a mate against the side to move is a
fault of the table; no mate within the node limit, even at further tries
with ten and a hundred times the nodes, is counted apart as missed by
stockfish (and fails the check too: a table that says mate too soon looks
the same). For a
draw "go mate 8" must find no mate for either side before its node limit.
Searches are limited by nodes on one thread after "ucinewgame", so the
outcome does not depend on the machine's load."""
import argparse
import os
import re
import subprocess
import sys
import threading

STOCKFISH = "/usr/games/stockfish"
DRAW_MATE_LIMIT = 8
PROGRESS_EVERY = 250  # positions between two lines on standard error
# Times the node limit of each further try for a mate not found within it:
# a few mates in 8 of a rook or bishop and knight take stockfish 70 million
# nodes and more.
RETRY_NODES = (10, 100)


class Stockfish:
    def __init__(self, path):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.send("uci")
        self.wait_for("uciok")
        self.send("setoption name Threads value 1")
        self.send("setoption name Hash value 64")

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def wait_for(self, word):
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                raise RuntimeError("stockfish ended")
            lines.append(line.strip())
            if line.startswith(word):
                return lines

    def mates(self, fen, moves, nodes):
        """Every mate score stockfish reports while searching for a mate
        within moves (positive: the side to move mates)."""
        self.send("ucinewgame")
        self.send("isready")
        self.wait_for("readyok")
        self.send("position fen " + fen)
        self.send("go mate %d nodes %d" % (moves, nodes))
        lines = self.wait_for("bestmove")
        return [int(m.group(1)) for m in (re.search(r" score mate (-?\d+)", l) for l in lines) if m]

    def moves(self, fen):
        """The legal moves of the position (stockfish's perft 1)."""
        self.send("position fen " + fen)
        self.send("go perft 1")
        lines = self.wait_for("Nodes searched")
        return [l.split(":")[0] for l in lines if re.match(r"^[a-h][1-8][a-h][1-8][qrbn]?: ", l)]

    def mated_after(self, fen, move, nodes):
        """The mate score stockfish gives the position after the move, for
        the side then to move (negative: it is mated), or None."""
        self.send("ucinewgame")
        self.send("isready")
        self.wait_for("readyok")
        self.send("position fen %s moves %s" % (fen, move))
        self.send("go nodes %d" % nodes)
        lines = self.wait_for("bestmove")
        scores = [int(m.group(1)) for m in (re.search(r" score mate (-?\d+)", l) for l in lines) if m]
        return scores[-1] if scores else None

    def close(self):
        self.send("quit")
        self.p.wait(timeout=30)


def judge(mates, moves):
    """'confirmed', 'missed' (stockfish found no mate within its limit) or a
    fault, for a win in moves (0: a draw)."""
    if moves == 0:
        return "confirmed" if not mates else "fault: stockfish mates in %d" % mates[-1]
    if any(m < 0 for m in mates):
        return "fault: stockfish is mated in %d" % -min(mates)
    if not mates or mates[-1] > moves:
        return "missed"
    if min(mates) < moves:
        return "fault: stockfish mates in %d" % min(mates)
    return "confirmed"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tbgen", required=True)
    parser.add_argument("--dir", required=True, help="the folder of the tables")
    parser.add_argument("--tables", default="", help="tables to check (default: every four-men table)")
    parser.add_argument("--sample", type=int, default=20, help="wins and draws of each table")
    parser.add_argument("--nodes", type=int, default=3000000, help="node limit of a search")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--stockfish", default=STOCKFISH)
    args = parser.parse_args()
    if not os.access(args.stockfish, os.X_OK):
        print("no stockfish at %s (tools/install-deps.sh match installs it)" % args.stockfish, file=sys.stderr)
        return 1

    tables = args.tables.replace(",", " ").split()
    if not tables:
        listed = subprocess.run([args.tbgen, "--list", "4"], check=True, stdout=subprocess.PIPE, text=True)
        tables = [line.split("\t")[0] for line in listed.stdout.splitlines() if len(line.split("\t")[0]) == 4]
    sampled = subprocess.run([args.tbgen, "--sample", str(args.sample), args.dir] + tables,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if sampled.returncode != 0:
        print(sampled.stderr.strip(), file=sys.stderr)
        return 1
    positions = [line.split("\t") for line in sampled.stdout.splitlines()]

    results = [None] * len(positions)
    next_index = [0]
    lock = threading.Lock()

    def worker():
        engine = Stockfish(args.stockfish)
        try:
            while True:
                with lock:
                    i = next_index[0]
                    next_index[0] += 1
                if i >= len(positions):
                    return
                if i and i % PROGRESS_EVERY == 0:
                    print("checking position %d of %d" % (i, len(positions)), file=sys.stderr, flush=True)
                _, fen, moves = positions[i]
                moves = int(moves)
                mates = engine.mates(fen, moves or DRAW_MATE_LIMIT, args.nodes)
                results[i] = judge(mates, moves)
                for factor in RETRY_NODES:
                    # Some mates take stockfish far more nodes than most.
                    if results[i] != "missed":
                        break
                    results[i] = judge(engine.mates(fen, moves, factor * args.nodes), moves)
                if results[i] == "missed":
                    # Its search from the root misses a few mates that start
                    # with a promotion and that it finds one move later: a
                    # move after which the other side is mated in n - 1 is
                    # the mate in n.
                    for factor in (1, RETRY_NODES[0]):
                        after = [engine.mated_after(fen, m, factor * args.nodes) for m in engine.moves(fen)]
                        if -(moves - 1) in after:
                            results[i] = "confirmed"
                            break
                if results[i] == "confirmed" and moves > 1:
                    # "go mate n" stops at the first mate within n, which
                    # need not be the shortest: none within n - 1 either.
                    # Longer mates show on the way.
                    shorter = [m for m in engine.mates(fen, moves - 1, args.nodes) if m < moves]
                    if shorter:
                        results[i] = "fault: stockfish %s in %d" % (
                            "mates" if shorter[-1] > 0 else "is mated", abs(shorter[-1]))
        finally:
            engine.close()

    threads = [threading.Thread(target=worker) for _ in range(max(1, min(args.jobs, len(positions))))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if any(r is None for r in results):
        print("stockfish stopped before the end", file=sys.stderr)
        return 1

    totals = {"wins": 0, "draws": 0, "confirmed": 0, "missed": 0, "faults": 0}
    for table in tables:
        rows = [(p, r) for p, r in zip(positions, results) if p[0] == table]
        wins = sum(1 for p, _ in rows if p[2] != "0")
        confirmed = sum(1 for _, r in rows if r == "confirmed")
        missed = sum(1 for _, r in rows if r == "missed")
        faults = [(p, r) for p, r in rows if r.startswith("fault")]
        print("%-6s %3d wins within 8 moves, %3d draws: %3d confirmed, %d missed by stockfish, %d faults"
              % (table, wins, len(rows) - wins, confirmed, missed, len(faults)))
        for p, r in faults + [(p, r) for p, r in rows if r == "missed"]:
            print("    %s  table: %s  %s" % (p[1], "mate in " + p[2] if p[2] != "0" else "draw", r))
        totals["wins"] += wins
        totals["draws"] += len(rows) - wins
        totals["confirmed"] += confirmed
        totals["missed"] += missed
        totals["faults"] += len(faults)
    print("%d tables, %d positions (%d wins, %d draws): %d confirmed, %d missed by stockfish, %d faults"
          % (len(tables), len(positions), totals["wins"], totals["draws"], totals["confirmed"], totals["missed"],
             totals["faults"]))
    return 1 if totals["faults"] or totals["missed"] or not positions else 0


if __name__ == "__main__":
    sys.exit(main())
