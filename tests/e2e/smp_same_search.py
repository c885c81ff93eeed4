"""tolvan-mp with "Core Threads" 1 searches exactly as tolvan-sp: the same
depth, score, line, node count and bestmove at a fixed depth, each position
in a fresh process of each program.

Usage: smp_same_search.py TOLVAN_MP [ORACLE]; tolvan-sp is taken from beside it.
"""
import os
import re
import sys
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine import Engine, run_scenarios  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
# Sanitized builds (TOLVAN_TIME_SCALE above 1) compare fewer positions, less deep.
SLOW = float(os.environ.get("TOLVAN_TIME_SCALE", "1")) > 1
DEPTH = 6 if SLOW else 7
COUNT = 20 if SLOW else None
# Times and rates differ between runs; everything else must not.
VOLATILE = re.compile(r" (time|nps|cpuload|hashfull) \d+")


def positions():
    with open(os.path.join(FIXTURES, "middlegames.fen")) as f:
        return [line.strip() for line in f if line.strip()]


def search(binary, fen, options):
    e = Engine(binary)
    try:
        e.readline(60)
        e.handshake()
        for name, value in options:
            e.send("setoption name %s value %s" % (name, value))
        e.send("ucinewgame")
        e.send("position fen " + fen)
        e.isready()
        e.send("go depth %d" % DEPTH)
        _, seen = e.expect(r"^bestmove ", timeout=300)
        e.quit()
        # Lines printed on the clock (after 500 ms) depend on the machine's
        # load, and with them the nodes and seldepth a line shows: what is
        # compared is the search's result, its last line's depth, score and
        # moves, and the nodes of the whole search.
        pv_lines = [line for line in seen if " pv " in line]
        last = VOLATILE.sub("", pv_lines[-1]) if pv_lines else None
        last = re.sub(r" (nodes|seldepth) \d+", "", last) if last else None
        return [last, VOLATILE.sub("", seen[-2]), seen[-1]]
    finally:
        e.cleanup()


def one_thread_is_the_single_processor_search(mp):
    sp = os.path.join(os.path.dirname(mp), "tolvan-sp")
    common = [("OwnBook", "false")]
    fens = positions()[:COUNT]
    assert len(fens) >= 20, len(fens)
    # Fresh processes, a few at a time: each start-up measures its speed.
    with ThreadPoolExecutor(max_workers=4) as pool:
        want = list(pool.map(lambda fen: search(sp, fen, common), fens))
        got = list(pool.map(lambda fen: search(mp, fen, common + [("Core Threads", "1")]), fens))
    for fen, w, g in zip(fens, want, got):
        assert w[0] is not None and w[1].startswith("info nodes "), (fen, w)
        assert g == w, "%s\nsp: %r\nmp: %r" % (fen, w, g)
    print("%d positions searched alike to depth %d" % (len(fens), DEPTH))


if __name__ == "__main__":
    run_scenarios([("one thread is the single-processor search", one_thread_is_the_single_processor_search)])
