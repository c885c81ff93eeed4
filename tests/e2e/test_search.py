"""Searches of the real program over its pipes: "go" with a depth, a clock
and "infinite", commands read while it thinks, pondering, and a root without
a legal move."""
import re
import time

from engine import TIME_SCALE, Engine, run_scenarios

MOVE = r"[a-h][1-8][a-h][1-8][qnrb]?"
PV_LINE = re.compile(r"^info (multipv \d+ )?depth \d+ seldepth \d+ time \d+ nodes \d+ nps \d+ "
                     r"score (cp -?\d+|mate -?\d+)( upperbound | lowerbound )? pv (%s )*$" % MOVE)
BESTMOVE = re.compile(r"^bestmove (%s|0000) ( ponder %s )?$" % (MOVE, MOVE))


def started(binary):
    e = Engine(binary)
    e.readline(30)
    e.handshake()
    return e


def lines_within(e, seconds):
    """Every line that arrives within the time."""
    seen, deadline = [], time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            seen.append(e.lines.get(timeout=max(deadline - time.monotonic(), 0.01))[0])
        except Exception:
            break
    e.log.extend(l for l in seen if l is not None)
    return seen


def search_lines(e, timeout=60):
    """Reads up to "bestmove"; checks the line shapes; returns (lines, bestmove match)."""
    m, seen = e.expect(r"^bestmove ", timeout)
    for line in seen:
        if line.startswith("info depth") or line.startswith("info multipv"):
            assert PV_LINE.match(line) or re.match(r"^info depth \d+ seldepth \d+$", line), line
    assert seen[-2].startswith("info nps "), seen[-3:]
    best = BESTMOVE.match(seen[-1])
    assert best, seen[-1]
    return seen, best


def depth_clock_and_infinite(binary):
    e = started(binary)
    try:
        e.send("position startpos moves e2e4")
        e.send("go depth 5")
        seen, best = search_lines(e)
        assert best.group(1) != "0000" and best.group(2), seen[-1]
        # A clock of two seconds with no moves to go: well under a second.
        e.send("position startpos moves e2e4 e7e5")
        start = time.monotonic()
        e.send("go wtime 2000 btime 2000")
        search_lines(e)
        assert time.monotonic() - start < 2.0 * TIME_SCALE
        # "infinite" runs until "stop", even a search that has nothing left
        # to find (a mate in one); "isready" is answered meanwhile.
        for position, moves in [("startpos moves e2e4 e7e5", None),
                                ("fen 6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1", "d1d8")]:
            e.send("position " + position)
            e.send("go infinite")
            time.sleep(0.4)
            e.send("isready")
            m, seen = e.expect(r"^readyok$")
            assert not any(l.startswith("bestmove") for l in seen), seen
            e.send("stop")
            seen, best = search_lines(e)
            assert moves is None or best.group(1) == moves, seen[-1]
            e.isready()
        # A command that needs an idle engine stops the search first.
        e.send("go infinite")
        time.sleep(0.2)
        e.send("position startpos")
        search_lines(e)
        e.isready()
        assert e.quit() == 0
    finally:
        e.cleanup()


def ponder_and_ponderhit(binary):
    e = started(binary)
    try:
        e.send("position startpos moves d2d4 d7d5")
        e.send("go ponder wtime 3000 btime 3000")
        time.sleep(0.3)
        e.send("ponderhit")
        search_lines(e, 10)
        # The pondered move was on the board already: the engine is still to
        # move, so a move given from the current position is White's and the
        # answer to it Black's (from d5, rank 7 or rank 8).
        e.send("position moves g1f3")
        e.send("go depth 2")
        seen, best = search_lines(e)
        assert best.group(1)[1] in "578", seen[-1]
        # A ponder search that has found a mate waits for "ponderhit" or
        # "stop"; "isready" ends the wait and is answered after "bestmove".
        e.send("position fen 8/6p1/5pk1/7R/B7/8/8/7K w - - 0 1")
        sent = e.send_timed("go ponder")
        _, early = e.expect(r" score mate 1 pv a4e8 ", 10 * TIME_SCALE)
        e.check_answer_time(sent, 0.5, "the mate in one shown")
        early += lines_within(e, 0.5)
        assert not any(l.startswith("bestmove") for l in early if l), early
        e.send("isready")
        m, seen = e.expect(r"^bestmove ", 10)
        best = BESTMOVE.match(seen[-1])
        assert best and best.group(1) == "a4e8" and not best.group(2), seen
        e.expect(r"^readyok$")
        assert e.quit() == 0
    finally:
        e.cleanup()


def no_legal_move(binary):
    e = started(binary)
    try:
        for fen in ["7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", "7k/6Q1/6K1/8/8/8/8/8 b - - 0 1"]:
            e.send("position fen " + fen)
            e.send("go depth 3")
            m, seen = e.expect(r"^bestmove ")
            assert seen[-1] == "bestmove 0000 ", seen
        # "searchmoves" naming no legal move ends the same way.
        e.send("position startpos")
        e.send("go depth 3 searchmoves e2e5")
        m, seen = e.expect(r"^bestmove ")
        assert seen[-1] == "bestmove 0000 ", seen
        e.send("go depth 3 searchmoves g1h3")
        m, seen = e.expect(r"^bestmove ")
        assert seen[-1].startswith("bestmove g1h3 "), seen
        assert e.quit() == 0
    finally:
        e.cleanup()


if __name__ == "__main__":
    run_scenarios([("depth, clock and infinite", depth_clock_and_infinite),
                   ("ponder and ponderhit", ponder_and_ponderhit),
                   ("no legal move", no_legal_move)])
