"""The UCI protocol over the real program: the option list, searches of every
kind with input during them, options that change what a search does, bad
input, and the end of input during a search. Few engine processes: start-up
measures the machine's speed for two seconds."""
import os
import re
import time

from engine import TIME_SCALE, Engine, run_scenarios

START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"


def expected_uci_reply(e):
    name = "TOLVAN 11.2 MP" if e.multi_processor else "TOLVAN 11.2 SP"
    # tolvan-mp offers its threads, up to 8, as many as it may run on.
    processors = min(8, len(os.sched_getaffinity(0)))
    threads = ["option name Core Threads type spin min 1 max %d default %d" % (processors, processors)]
    return [
        "id name %s" % name,
        "id author Quorvane",
        "option name Ponder type check default true",
    ] + (threads if e.multi_processor else []) + [
        "option name OwnBook type check default false",
        "option name Book File type string default V11Book2.vqz",
        "option name Book Status type string default NO BOOK FOUND",
        "option name Book Positions type combo default 0 var 0",
        "option name Book Style type combo default Tournament var Wild var Wide var Varied var Tournament",
        "option name Book Learning type check default true",
        "option name Position Learning type check default true",
        "option name Hash type spin min 1 max 2048 default 16",
        "option name Clear Hash type button",
        "option name Retain Hash type check default true",
        "option name Use Tablebases type check default true",
        "option name Tablebase Depth type spin min 0 max 7 default 2",
        "option name NalimovCache type spin min 1 max 256 default 1",
        "option name NalimovPath type string default /tbs",
        "option name Tolvan Draw Value type spin min -100 max 100 default 0",
        "option name Playing Style type combo default Normal var Normal var Aggressive var Solid",
        "option name Selectivity type spin min 0 max 7 default 7",
        "option name Forward Pruning type spin min 0 max 15 default 10",
        "option name Threat Depth type spin min 0 max 7 default 5",
        "option name Smart Search type check default true",
        "option name Futility type check default true",
        "option name Steady Search type check default false",
        "option name Combinations type check default false",
        "option name Hyper-Modern Play type check default true",
        "option name Swindle type check default true",
        "option name GUI Time Lag type check default false",
        "option name Verbose UCI type check default false",
        "option name AutoSave PGN type check default false",
        None,  # UCI_Elo: its maximum depends on the machine
        "option name UCI_LimitStrength type check default false",
        "option name UCI_Chess960 type check default false",
        "option name MultiPV type spin min 1 max 127 default 1",
        "uciok",
    ]


def uci_reply(e):
    e.send("uci")
    _, lines = e.expect(r"^uciok$", 30)
    return lines


def start(binary):
    e = Engine(binary)
    assert e.readline(30) == "TOLVAN by Quorvane", e.log
    return e


def search(e, go, timeout=30):
    """Sends a "go" line; returns (best move, ponder move or None, lines, seconds)."""
    t0 = time.monotonic()
    e.send(go)
    m, lines = e.expect(r"^bestmove (\S+)(?:  ponder (\S+))? ?$", timeout)
    return m.group(1), m.group(2), lines, time.monotonic() - t0


def in_search(e, seen):
    """Waits for the search's first info line, unless it is among the lines
    seen: from then on the search reads its input at every poll."""
    if not any(l.startswith("info depth ") for l in seen):
        e.expect(r"^info depth \d+ ", 30 * TIME_SCALE)


def final_nodes(lines):
    m = re.match(r"^info nps (\d+) nodes (\d+) cpuload \d+ hashfull \d+ time (\d+)$", lines[-2])
    assert m, lines[-2:]
    return int(m.group(2)), int(m.group(1)), int(m.group(3))


def score_of(line):
    m = re.search(r" score (cp|mate) (-?\d+)", line)
    assert m, line
    value = int(m.group(2))
    return value if m.group(1) == "cp" else (100000 - value if value > 0 else -100000 - value)


def black_move(move):
    return move[1] in "78"


def protocol_session(binary):
    e = start(binary)
    try:
        # The option list, line for line, in its order.
        lines = uci_reply(e)
        expected = expected_uci_reply(e)
        assert len(lines) == len(expected), lines
        for got, want in zip(lines, expected):
            if want is None:
                assert re.match(r"^option name UCI_Elo type spin min 1250 max \d+ default 2270$", got), got
            else:
                assert got == want, (got, want)
        e.isready()

        # "isready" is answered during a search; "stop" ends it at once.
        e.send("position startpos")
        e.send("go infinite")
        time.sleep(0.3)
        e.send("isready")
        _, seen = e.expect(r"^readyok$")
        assert not any(l.startswith("bestmove") for l in seen), seen
        in_search(e, seen)
        sent = e.send_timed("stop")
        e.expect(r"^bestmove \S+")
        e.check_answer_time(sent, 0.5, "stop answered")

        # Pondering: no "bestmove" before "ponderhit"; after it the search is a
        # timed one that "stop" ends.
        e.send("position startpos moves e2e4 e7e5")
        e.send("go ponder wtime 600000 btime 600000")
        time.sleep(0.8)
        e.send("isready")
        _, seen = e.expect(r"^readyok$")
        assert not any(l.startswith("bestmove") for l in seen), seen
        in_search(e, seen)
        e.send("ponderhit")
        time.sleep(0.3)
        sent = e.send_timed("stop")
        m, _ = e.expect(r"^bestmove (\S+)")
        e.check_answer_time(sent, 0.5, "stop after ponderhit answered")
        assert not black_move(m.group(1)), m.group(1)

        # A fixed depth: iterations up to that depth and no further.
        e.send("position startpos")
        best, ponder, lines, _ = search(e, "go depth 4")
        depths = [int(d) for l in lines for d in re.findall(r"^info (?:multipv \d+ )?depth (\d+)", l)]
        assert depths and max(depths) == 4, lines

        # A fixed time, kept to within a few percent. What the engine's main
        # thread and the reader waited for a processor after the time was up
        # is the machine's load, not the engine's overrun.
        sent = e.send_timed("go movetime 1500")
        time.sleep(max(sent[0] + 1.5 - time.monotonic(), 0))
        at_deadline = e.waited()
        _, lines = e.expect(r"^bestmove \S+", 30 * TIME_SCALE)
        seconds, _ = e.answer_time(sent)
        late = e.waited() - at_deadline if at_deadline is not None else 0.0
        _, _, reported = final_nodes(lines)
        print("movetime 1500: %d ms reported, %.0f ms seen, %.0f ms of them waiting for a processor "
              "after the time was up" % (reported, seconds * 1000, late * 1000))
        assert 1450 <= reported <= 1500 + 80 * TIME_SCALE + 1000 * late, "%d ms reported" % reported
        assert 1.4 <= seconds <= 1.5 + 0.2 * TIME_SCALE + late, "%.0f ms seen" % (seconds * 1000)

        # A game clock: both clocks and increments, moves to go.
        e.send("position startpos moves e2e4")
        best, _, lines, seconds = search(e, "go wtime 10000 btime 10000 winc 100 binc 100 movestogo 20")
        assert black_move(best), best
        assert seconds < 3 * TIME_SCALE, seconds
        # "nodes" is accepted and has no effect: the clock of the last "go" holds.
        best, _, lines, seconds = search(e, "go nodes 1000")
        assert not any("unknown" in l for l in lines), lines
        assert seconds < 3 * TIME_SCALE, seconds

        # Only the moves listed are searched.
        e.send("position startpos")
        best, _, _, _ = search(e, "go depth 5 searchmoves a2a3 h2h4")
        assert best in ("a2a3", "h2h4"), best

        # Three lines, ordered by score, distinct moves.
        e.send("setoption name MultiPV value 3")
        e.send("position startpos moves d2d4")
        best, _, lines, _ = search(e, "go depth 5")
        last = {}
        for l in lines:
            m = re.match(r"^info multipv (\d) depth (\d+) .* pv (\S+)", l)
            if m:
                last[int(m.group(1))] = (score_of(l), m.group(3), int(m.group(2)))
        assert sorted(last) == [1, 2, 3], lines
        scores = [last[k][0] for k in (1, 2, 3)]
        assert scores == sorted(scores, reverse=True), last
        assert len({last[k][1] for k in last}) == 3, last
        assert best == last[1][1], (best, last)
        e.send("setoption name MultiPV value 1")

        assert e.quit() == 0
    finally:
        e.cleanup()


def options_session(binary):
    e = start(binary)
    try:
        uci_reply(e)
        # Hash: the new size is held and shown by the next "uci".
        e.send("setoption name Hash value 64")
        lines = uci_reply(e)
        assert "option name Hash type spin min 1 max 2048 default 64" in lines, lines

        # Clear Hash: a repeated search finds the table filled and counts other
        # nodes; after clearing, the search counts exactly the first one's.
        # (Only where one thread searches: parallel node counts vary.)
        e.send("position startpos moves g1f3")
        first, _, _ = final_nodes(search(e, "go depth 7")[2])
        second, _, _ = final_nodes(search(e, "go depth 7")[2])
        e.send("setoption name Clear Hash")
        third, _, _ = final_nodes(search(e, "go depth 7")[2])
        if not e.multi_processor:
            assert second != first and third == first, (first, second, third)

        # The strength limit holds the node rate down, lower for a lower Elo.
        e.send("position startpos")
        unlimited, _, _ = final_nodes(search(e, "go movetime 1000")[2])
        e.send("setoption name UCI_LimitStrength value true")
        e.send("setoption name UCI_Elo value 1250")
        slow, slow_nps, _ = final_nodes(search(e, "go movetime 1000")[2])
        e.send("setoption name UCI_Elo value 2000")
        medium, _, _ = final_nodes(search(e, "go movetime 1000")[2])
        assert slow <= 64, slow  # 16 nodes a second
        assert slow < medium <= 600, (slow, medium)  # 199 nodes a second
        assert medium < unlimited, (medium, unlimited)
        e.send("setoption name UCI_LimitStrength value false")

        # Chess960 from a FEN whose castling field names rook files: castling is
        # written king to rook, played from "moves" and generated by the search.
        castle_fen = "rk2r3/pppppppp/8/8/8/8/PPPPPPPP/RK2R3 w EAea - 0 1"
        e.send("position fen " + castle_fen)
        best, _, _, _ = search(e, "go depth 2 searchmoves b1a1")
        assert best == "b1a1", best
        e.send("position fen %s moves b1e1" % castle_fen)
        best, _, _, _ = search(e, "go depth 2")
        assert black_move(best), best
        e.isready()
        assert e.quit() == 0
    finally:
        e.cleanup()


def bad_input_session(binary):
    e = start(binary)
    try:
        uci_reply(e)
        replies = [
            ("frobnicate now", r"^info string unknown UCI <frobnicate now> command$"),
            ("setoption Hash value 8", r"^info string unknown UCI <Hash value 8> command$"),
        ]
        for line, reply in replies:
            e.send(line)
            e.expect(reply)
            e.isready()
        # "setoption" without "value": silently ignored.
        e.send("setoption name Hash")
        e.send("setoption name MultiPV value")
        e.isready()
        assert "option name Hash type spin min 1 max 2048 default 16" in uci_reply(e)

        # Unknown "go" parameters: one reply each, then the search runs.
        e.send("position startpos")
        best, _, lines, _ = search(e, "go foo depth 2")
        assert "info string unknown UCI go <foo depth 2> command" in lines, lines
        e.isready()

        # A broken FEN leaves the last position; the engine goes on answering.
        e.send("position startpos moves e2e4")
        for fen in ["garbage", "8/8/8/8 w - - 0 1", "4k3/8/8/8/8/8/8/4KX2 w - - 0 1",
                    "4k3/4R3/8/8/8/8/8/4K3 w - - 0 1", "x" * 3000]:
            e.send("position fen " + fen)
            e.isready()
        best, _, _, _ = search(e, "go depth 2")
        assert black_move(best), best

        # An illegal move ends the list: the moves after it are not played.
        e.send("position startpos moves e2e4 e2e4 d7d5")
        best, _, _, _ = search(e, "go depth 2")
        assert black_move(best), best
        e.send("position startpos moves e2e4 zz99 d7d5")
        best, _, _, _ = search(e, "go depth 2")
        assert black_move(best), best

        # A line of 5000 characters is two commands, both unknown.
        e.send("q" * 5000)
        e.expect(r"^info string unknown UCI <q{4095}> command$")
        e.expect(r"^info string unknown UCI <q{905}> command$")
        e.isready()

        # Depths beyond the deepest iteration, a "movestogo" of 0, huge and
        # negative numbers: searches that end, or that "stop" ends.
        e.send("position startpos")
        e.send("go depth 1000")
        time.sleep(0.5)
        e.send("stop")
        e.expect(r"^bestmove \S+")
        e.isready()
        best, _, _, seconds = search(e, "go wtime 3000 btime 3000 movestogo 0")
        assert seconds < 2, seconds
        best, _, _, seconds = search(e, "go wtime -5 btime -5 winc -1000 binc -1000")
        assert seconds < 1, seconds
        best, _, _, seconds = search(e, "go movetime -100")
        assert seconds < 1, seconds
        e.send("go wtime 99999999999999999999 btime 99999999999999999999 movestogo -7")
        time.sleep(0.5)
        e.send("stop")
        e.expect(r"^bestmove \S+")
        e.isready()
        assert e.quit() == 0
    finally:
        e.cleanup()


def input_ends_during_search(binary):
    e = start(binary)
    try:
        uci_reply(e)
        e.send("position startpos")
        e.send("go infinite")
        time.sleep(0.5)
        e.close_input()
        e.expect(r"^bestmove \S+")
        assert e.wait(30) == 0
    finally:
        e.cleanup()


if __name__ == "__main__":
    run_scenarios([("protocol", protocol_session),
                   ("options", options_session),
                   ("bad input", bad_input_session),
                   ("input ends during a search", input_ends_during_search)])
