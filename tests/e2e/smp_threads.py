"""The threads of tolvan-mp through the real program: searches on 2, 4 and 8
threads, many "go infinite"/"stop" cycles, pondering, "quit" in the middle
of a search, the "Core Threads" option and the processor count from the
affinity mask, sleeping helpers between searches, a quick "stop", and a book
move followed by a search.

Usage: smp_threads.py TOLVAN_MP [ORACLE]
"""
import os
import random
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from engine import TIME_SCALE, Engine, run_scenarios, warn  # noqa: E402
from test_book import DEFAULT_BOOK, small_book  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures")
MOVE = r"[a-h][1-8][a-h][1-8][qnrb]?"
PV_LINE = re.compile(r"^info (multipv \d+ )?depth \d+ seldepth \d+ time \d+ nodes \d+ nps \d+ "
                     r"score (cp -?\d+|mate -?\d+)( upperbound | lowerbound )? pv (%s )+$" % MOVE)
BESTMOVE = re.compile(r"^bestmove (%s) ( ponder %s )?$" % (MOVE, MOVE))
CORE_THREADS = re.compile(r"^option name Core Threads type spin min 1 max (\d+) default (\d+)$")


def middlegames():
    with open(os.path.join(FIXTURES, "middlegames.fen")) as f:
        return [line.strip() for line in f if line.strip()]


def started(binary, files=None, options=(), cpus=None):
    """A running engine after "uci" (its lines kept in e.uci_lines) and the options."""
    e = Engine(binary, files=files, cpus=cpus)
    e.readline(60)
    e.send("uci")
    _, e.uci_lines = e.expect(r"^uciok$", 60)
    for name, value in options:
        e.send("setoption name %s value %s" % (name, value))
    e.isready(60)
    return e


def core_threads_line(e):
    lines = [l for l in e.uci_lines if l.startswith("option name Core Threads")]
    assert len(lines) == 1, e.uci_lines
    m = CORE_THREADS.match(lines[0])
    assert m, lines[0]
    ponder = [i for i, l in enumerate(e.uci_lines) if l.startswith("option name Ponder ")]
    assert ponder and e.uci_lines[ponder[0] + 1] == lines[0], "Core Threads must follow Ponder"
    return int(m.group(1)), int(m.group(2))


def threads_in_effect(e):
    """The threads the engine searches on, as its autosaved game records them
    (CT=): three plies, then a new game (the engine needs "AutoSave PGN")."""
    moves = []
    for _ in range(3):
        e.send("position startpos moves " + " ".join(moves) if moves else "position startpos")
        e.send("go depth 2")
        best, _, _ = search_to_bestmove(e)
        moves.append(best)
    e.send("ucinewgame")
    e.isready()
    found = re.findall(r"\{CT=(\d+) ", (e.file("V11MPAutoSave.pgn") or b"").decode())
    assert found, "no game autosaved"
    return int(found[-1])


def expect_threads(e, asked, what):
    """Reads back the threads in effect: those asked for, or as many as the
    engine offers (the processors it may run on, up to 8) when that is fewer,
    which is said loudly. One thread where the check asked for several fails:
    it would test no parallel search."""
    offered, _ = core_threads_line(e)
    threads = threads_in_effect(e)
    assert threads == min(asked, offered), "%s: asked for %d threads of %d, searched on %d" % (
        what, asked, offered, threads)
    if threads < asked:
        warn("%s: asked for %d threads, searched on %d (the processors here: %d)"
             % (what, asked, threads, len(os.sched_getaffinity(0))))
    assert threads >= min(asked, 2), "%s: on one thread this tests no parallel search" % what
    return threads


def search_to_bestmove(e, timeout=120):
    m, seen = e.expect(r"^bestmove ", timeout * TIME_SCALE)
    for line in seen:
        if line.startswith("info depth") and " pv " in line:
            assert PV_LINE.match(line), line
    best = BESTMOVE.match(seen[-1])
    assert best, seen[-1]
    lines = [l for l in seen if PV_LINE.match(l)]
    return best.group(1), lines, seen


def quit_cleanly(e):
    """"quit" ends the program with code 0 (a sanitizer's report fails in e.quit)."""
    code = e.quit()
    if code != 0:
        raise AssertionError("exit code %d; stderr: %s" % (code, "".join(e.errors)[-3000:]))


# Sanitizer runtimes may keep a thread of their own.
EXTRA_THREADS = (0, 1) if TIME_SCALE > 1 else (0,)


def thread_count(e):
    with open("/proc/%d/status" % e.proc.pid) as f:
        for line in f:
            if line.startswith("Threads:"):
                return int(line.split()[1])
    return 0


def cpu_seconds(e):
    with open("/proc/%d/stat" % e.proc.pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def fixed_depth_on_2_4_8_threads(binary):
    fens = middlegames()[:4]
    for threads in (2, 4, 8):
        e = started(binary, options=[("OwnBook", "false"), ("Core Threads", threads),
                                     ("AutoSave PGN", "true")])
        try:
            expect_threads(e, threads, "fixed depth")
            for fen in fens:
                e.send("ucinewgame")
                e.send("position fen " + fen)
                e.send("go depth 6")
                best, lines, _ = search_to_bestmove(e)
                assert lines, "no PV line"
                assert lines[-1].split(" pv ")[1].split()[0] == best, (lines[-1], best)
            quit_cleanly(e)
        finally:
            e.cleanup()


def infinite_and_stop_cycles(binary):
    rng = random.Random(1849)
    fens = middlegames()
    e = started(binary, options=[("OwnBook", "false")])
    try:
        for i in range(200):
            e.send("position fen " + rng.choice(fens))
            e.send("go infinite")
            time.sleep(rng.choice((0, 0.001, 0.005, 0.02, 0.05)))
            e.send("stop")
            search_to_bestmove(e, 30)
        e.isready()
        quit_cleanly(e)
    finally:
        e.cleanup()


def ponder_and_ponderhit(binary):
    e = started(binary, options=[("OwnBook", "false"), ("Ponder", "true")])
    try:
        for fen in middlegames()[:3]:
            e.send("position fen " + fen)
            e.send("go ponder wtime 20000 btime 20000")
            time.sleep(0.3)
            e.send("ponderhit")
            search_to_bestmove(e, 60)
        # A ponder search stopped instead.
        e.send("position startpos moves e2e4")
        e.send("go ponder wtime 5000 btime 5000")
        time.sleep(0.2)
        e.send("stop")
        search_to_bestmove(e, 30)
        quit_cleanly(e)
    finally:
        e.cleanup()


def timed_quit(e, what):
    """"quit" ends the program, with code 0, within a second; what the engine's
    main thread and this script waited for a processor does not count."""
    sent = e.send_timed("quit", watcher="caller")
    end = e.exited(30)
    e.check_answer_time(sent, 1.0, what, end=end)
    assert e.wait(30) == 0, e.proc.returncode


def quit_mid_search(binary):
    for threads in (8, 1):
        e = started(binary, options=[("OwnBook", "false"), ("Core Threads", threads),
                                     ("AutoSave PGN", "true")])
        try:
            expect_threads(e, threads, "quit in the middle of a search")
            e.send("position fen " + middlegames()[0])
            e.send("go infinite")
            e.expect(r"^info depth \d+", 60 * TIME_SCALE)
            timed_quit(e, "quit on %d threads answered" % threads)
        finally:
            e.cleanup()
    # Asleep between searches.
    e = started(binary, options=[("OwnBook", "false")])
    try:
        e.send("position startpos")
        e.send("go depth 3")
        search_to_bestmove(e)
        timed_quit(e, "quit between searches answered")
    finally:
        e.cleanup()


def core_threads_option(binary):
    e = started(binary)
    try:
        top, default = core_threads_line(e)
        # As many threads as processors it may run on, up to 8.
        assert top == default == min(8, len(os.sched_getaffinity(0))), (top, default)
        # Helpers exist and sleep between searches.
        assert top > 1, "one processor: no helpers to test"
        assert thread_count(e) - top in EXTRA_THREADS, (thread_count(e), top)
        before = cpu_seconds(e)
        time.sleep(1.0)
        idle = cpu_seconds(e) - before
        assert idle < 0.1, "idle helpers used %.2fs of CPU in a second" % idle
        # Ignored values leave the search on all threads; each answer still comes.
        for value in ("0", "9", "abc", "-1", ""):
            e.send("setoption name Core Threads value " + value)
        e.send("setoption name Core Threads " + "2")  # no "value": ignored
        e.send("position startpos")
        e.send("go depth 5")
        search_to_bestmove(e)
        quit_cleanly(e)
    finally:
        e.cleanup()


def affinity_sets_the_processor_count(binary):
    # Masks of our own processors: the others may be out of reach.
    ours = sorted(os.sched_getaffinity(0))
    masks = [set(ours[:1]), set(ours[:2])]
    if len(ours) < 2:
        warn("affinity mask: one processor here, a mask of two not tested")
        masks = masks[:1]
    for cpus in masks:
        e = started(binary, cpus=cpus)
        try:
            assert core_threads_line(e) == (len(cpus), len(cpus)), (cpus, core_threads_line(e))
            assert thread_count(e) - len(cpus) in EXTRA_THREADS, thread_count(e)
            e.send("position startpos")
            e.send("go depth 5")
            search_to_bestmove(e)
            quit_cleanly(e)
        finally:
            e.cleanup()


def stop_answers_at_once(binary):
    e = started(binary, options=[("OwnBook", "false")])
    try:
        for fen in middlegames()[:5]:
            e.send("position fen " + fen)
            e.send("go infinite")
            e.expect(r"^info depth \d+", 60 * TIME_SCALE)
            sent = e.send_timed("stop")
            search_to_bestmove(e, 30)
            # 50 ms is the aim; a margin for the rest of what load costs.
            e.check_answer_time(sent, 0.25, "stop answered")
        quit_cleanly(e)
    finally:
        e.cleanup()


def book_move_then_search(binary):
    e = started(binary, files={DEFAULT_BOOK: small_book()}, options=[("OwnBook", "true")])
    try:
        e.send("ucinewgame")
        e.send("position startpos")
        e.send("go wtime 10000 btime 10000")
        best, _, _ = search_to_bestmove(e)
        assert best == "e2e4", best
        # Out of the book: a real search on all threads follows.
        e.send("position startpos moves e2e4 e7e5")
        e.send("go depth 6")
        best, lines, _ = search_to_bestmove(e)
        assert lines and any(" depth 6 " in l for l in lines), lines
        quit_cleanly(e)
    finally:
        e.cleanup()


def threads_in_the_autosaved_game(binary):
    """CT= of each autosaved game: "Core Threads", one thread with the strength
    limit, all processors again when it is switched off."""
    e = started(binary, options=[("OwnBook", "false"), ("AutoSave PGN", "true")])
    try:
        top, _ = core_threads_line(e)
        # Each count differs from the one before it, or the game tells nothing.
        assert top >= 2, "one processor: every game searches on one thread"
        few = min(3, top - 1)

        def game(*options):
            for name, value in options:
                e.send("setoption name %s value %s" % (name, value))
            return threads_in_effect(e)

        got = game(("Core Threads", few))
        assert got == few, (got, few)
        got = game(("Core Threads", top), ("UCI_LimitStrength", "true"))
        assert got == 1, got
        got = game(("Core Threads", few), ("UCI_LimitStrength", "false"))
        assert got == top, (got, top)
        quit_cleanly(e)
    finally:
        e.cleanup()


if __name__ == "__main__":
    run_scenarios([
        ("fixed depth on 2, 4 and 8 threads", fixed_depth_on_2_4_8_threads),
        ("200 go infinite and stop cycles", infinite_and_stop_cycles),
        ("ponder and ponderhit", ponder_and_ponderhit),
        ("quit in the middle of a search and between searches", quit_mid_search),
        ("Core Threads option and sleeping helpers", core_threads_option),
        ("affinity mask sets the processor count", affinity_sets_the_processor_count),
        ("stop answers at once", stop_answers_at_once),
        ("book move, then a search", book_move_then_search),
        ("threads in the autosaved game", threads_in_the_autosaved_game),
    ])
