#!/usr/bin/env python3
"""Time to depth of tolvan-mp on 1, 2, 4 and 8 threads.

Each middlegame position is searched to a fixed depth in a fresh process for
every thread count, several times; the median time and nodes of the runs
count. With --depth auto (the default) each position gets the deepest depth
that one thread completes within 20 s, found by a first one-thread search. Printed per thread count: the speed-up (geometric mean of T1/Tn), the
node-rate scaling (geometric mean of nps(n)/nps(1)) and the search overhead
(geometric mean of nodes(n)/nodes(1)). The load average is printed before
and after: on a shared machine the figures mean little when it is high.

Usage: bench_smp.py [--positions N] [--runs R] [--depth D|auto] [--hash MB] [--threads 1,2,4,8] TOLVAN_MP
"""
import argparse
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
POSITIONS = os.path.join(HERE, "..", "tests", "fixtures", "middlegames.fen")
ITERATION = re.compile(r"^info depth (\d+) seldepth \d+$")
FINAL = re.compile(r"^info nps (\d+) nodes (\d+) cpuload \d+ hashfull \d+ time (\d+)$")


def start(binary, folder, fen, threads, hash_mb):
    """A fresh engine in folder, set up and ready for its "go"."""
    program = os.path.join(folder, os.path.basename(binary))
    shutil.copy2(binary, program)
    proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True, cwd=folder)
    for line in ("uci", "setoption name OwnBook value false",
                 "setoption name Core Threads value %d" % threads,
                 "setoption name Hash value %d" % hash_mb, "ucinewgame",
                 "position fen " + fen, "isready"):
        proc.stdin.write(line + "\n")
    proc.stdin.flush()
    for line in proc.stdout:
        if line.strip() == "readyok":
            return proc
    raise RuntimeError("no readyok")


def calibrate(binary, fen, hash_mb, longest=20.0, shortest=5.0):
    """The deepest depth one thread completes within `longest` seconds (one
    past it when even that took under `shortest`)."""
    folder = tempfile.mkdtemp(prefix="tolvan-bench-smp-")
    try:
        proc = start(binary, folder, fen, 1, hash_mb)
        proc.stdin.write("go infinite\n")
        proc.stdin.flush()
        began = time.monotonic()
        done = {}  # depth -> seconds when the next iteration began
        stopped = False
        for line in proc.stdout:
            line = line.strip()
            m = ITERATION.match(line)
            if m and not stopped:
                elapsed = time.monotonic() - began
                done[int(m.group(1)) - 1] = elapsed
                if elapsed > longest:
                    proc.stdin.write("stop\n")
                    proc.stdin.flush()
                    stopped = True
            if line.startswith("bestmove"):
                break
        proc.stdin.write("quit\n")
        proc.stdin.flush()
        proc.wait(30)
        within = [d for d, t in done.items() if t <= longest]
        if not within:
            return min(done) if done else 1
        best = max(within)
        if done[best] < shortest and best + 1 in done:
            best += 1
        return best
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def search(binary, fen, threads, depth, hash_mb):
    """(milliseconds, nodes) of one search in a fresh process."""
    folder = tempfile.mkdtemp(prefix="tolvan-bench-smp-")
    try:
        proc = start(binary, folder, fen, threads, hash_mb)
        proc.stdin.write("go depth %d\n" % depth)
        proc.stdin.flush()
        final = None
        for line in proc.stdout:
            line = line.strip()
            m = FINAL.match(line)
            if m:
                final = (int(m.group(3)), int(m.group(2)))
            if line.startswith("bestmove"):
                break
        proc.stdin.write("quit\n")
        proc.stdin.flush()
        proc.wait(30)
        if final is None:
            raise RuntimeError("no final line for %s on %d threads" % (fen, threads))
        return final
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def geometric_mean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values))


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--positions", type=int, default=30)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--depth", default="auto", help="a depth, or auto: per position, as above")
    parser.add_argument("--threads", default="1,2,4,8")
    # Eight threads fill a small table within a second, and a parallel search
    # shares its work through the table.
    parser.add_argument("--hash", type=int, default=256, help="MB, the same for every thread count")
    args = parser.parse_args()
    counts = [int(t) for t in args.threads.split(",")]
    if counts[0] != 1:
        counts = [1] + counts
    with open(POSITIONS) as f:
        fens = [line.strip() for line in f if line.strip()][:args.positions]

    print("tolvan-mp time to depth %s: %d positions, median of %d runs, threads %s, hash %d MB" %
          (args.depth, len(fens), args.runs, ",".join(map(str, counts)), args.hash))
    print("before: %s, %d processors" % (load(), os.cpu_count()))
    started = time.monotonic()
    results = {n: [] for n in counts}  # per thread count: (ms, nodes) per position
    for i, fen in enumerate(fens):
        depth = calibrate(args.binary, fen, args.hash) if args.depth == "auto" else int(args.depth)
        row = ["d%-2d" % depth]
        for n in counts:
            runs = [search(args.binary, fen, n, depth, args.hash) for _ in range(args.runs)]
            ms = statistics.median(r[0] for r in runs)
            nodes = statistics.median(r[1] for r in runs)
            results[n].append((max(ms, 1), max(nodes, 1)))
            row.append("%d:%6.2fs %9d" % (n, ms / 1000, nodes))
        print("%2d  %s" % (i + 1, "  ".join(row)), flush=True)

    base = results[1]
    print("threads  speed-up  node-rate  overhead")
    for n in counts:
        speedup = geometric_mean([b[0] / r[0] for b, r in zip(base, results[n])])
        rate = geometric_mean([(r[1] / r[0]) / (b[1] / b[0]) for b, r in zip(base, results[n])])
        overhead = geometric_mean([r[1] / b[1] for b, r in zip(base, results[n])])
        print("%7d  %8.2f  %9.2f  %8.2f" % (n, speedup, rate, overhead))
    print("one thread: %.1f s a position on average" % (sum(b[0] for b in base) / len(base) / 1000))
    print("after: %s, %.0f s in all" % (load(), time.monotonic() - started))


if __name__ == "__main__":
    sys.exit(main())
