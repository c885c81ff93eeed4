#!/usr/bin/env python3
"""Training run of the profile-guided build (make pgo).

The instrumented programs search a set of positions at fixed depth and the
perft tool walks a few trees, so that the profile holds the paths a game
takes: search, evaluation, make/unmake, move generation, the table probes.

usage: pgo_train.py BUILD_FOLDER PROGRAM...  (tolvan-sp, tolvan-mp, tolvan-perft)
"""
import os
import shutil
import subprocess
import sys
import tempfile

# Openings, middlegames and endings; the depths keep the run to a minute or so
# in the instrumented build.
SEARCHES = [
    ("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 9),
    ("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4", 9),
    ("r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 7),
    ("r2q1rk1/pp2bppp/2n1pn2/3p4/3P4/2NBPN2/PP3PPP/R2Q1RK1 w - - 0 10", 9),
    ("r1b2rk1/2q1bppp/p1nppn2/1p6/3NPP2/1BN1B3/PPP1Q1PP/R4RK1 w - - 0 12", 8),
    ("2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB1QBPPP/2R2RK1 w - - 0 12", 8),
    ("r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10", 8),
    ("4rrk1/pp1n3p/3q2pQ/2p1pb2/2PP4/2P3N1/P2B2PP/4RRK1 b - - 7 19", 8),
    ("8/5pk1/6p1/3R4/r6P/6P1/5PK1/8 w - - 0 40", 12),
    ("8/8/3k4/1p1p4/1P1P4/3K4/8/8 w - - 0 50", 16),
    ("6k1/5p2/6p1/8/7p/8/6PP/6K1 b - - 0 1", 14),
    ("8/3k4/8/8/3K4/8/3P4/8 w - - 0 1", 16),
]
PERFTS = [
    (4, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"),
    (3, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1"),
    (4, "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1"),
]


def search(program, work):
    engine = subprocess.Popen([program], cwd=work, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, text=True, bufsize=1)

    def send(line):
        engine.stdin.write(line + "\n")
        engine.stdin.flush()

    def wait_for(word):
        for line in engine.stdout:
            if line.split()[:1] == [word]:
                return
        sys.exit(f"{program}: ended before '{word}'")

    send("uci")
    wait_for("uciok")
    for option, value in [("Hash", 16), ("OwnBook", "false"), ("Position Learning", "false"),
                          ("Ponder", "false")]:
        send(f"setoption name {option} value {value}")
    for fen, depth in SEARCHES:
        send("ucinewgame")
        send(f"position fen {fen}")
        send("isready")
        wait_for("readyok")
        send(f"go depth {depth}")
        wait_for("bestmove")
    send("quit")
    engine.wait(timeout=60)


def main():
    build, programs = sys.argv[1], sys.argv[2:]
    # The engine writes its files beside itself: run copies in a folder of
    # their own (the profile goes to the folder the build named).
    work = tempfile.mkdtemp(prefix="tolvan-pgo-")
    try:
        for name in programs:
            if name == "tolvan-perft":
                for depth, fen in PERFTS:
                    subprocess.run([os.path.join(build, name), str(depth), fen], check=True,
                                   stdout=subprocess.DEVNULL)
            else:
                search(shutil.copy(os.path.join(build, name), work), work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
