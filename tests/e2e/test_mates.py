"""King and queen, and king and rook, against a lone king: the engine plays
the strong side through "go depth", the three-men tablebase (tolvan-gtb, the
second argument) answers with the defence that keeps the longest distance to
mate, and the engine must mate within the tablebase's distance plus a margin.

Every engine move must be legal and keep the win; the margin counts the
engine's moves beyond the distance to mate of the start position."""
import os
import subprocess
import sys

from engine import Engine

# Depth 7 takes well under a second a move; depth 6 already overshoots one
# of these rook endings by nine moves.
DEPTH = 7
# Start positions with the longest distances to mate for a lone king in or
# next to the centre, each colour as the strong side: (FEN, distance, margin).
# The engine needs at most one extra move with the queen and three with the
# rook here (five with a 1 MB table); the margins leave room for changes of
# move order.
KQK_MARGIN = 3
KRK_MARGIN = 6
GAMES = [
    ("Q7/8/8/4k3/8/8/8/K7 w - - 0 1", 9, KQK_MARGIN),
    ("K7/1Q6/8/8/8/4k3/8/8 w - - 0 1", 10, KQK_MARGIN),
    ("8/8/8/3K4/8/8/8/kq6 b - - 0 1", 9, KQK_MARGIN),
    ("k7/8/8/8/4K3/8/8/q7 b - - 0 1", 9, KQK_MARGIN),
    ("R7/8/8/8/3k4/8/8/7K w - - 0 1", 16, KRK_MARGIN),
    ("7K/8/8/8/4k3/8/8/R7 w - - 0 1", 16, KRK_MARGIN),
    ("r7/8/8/8/3K4/8/8/7k b - - 0 1", 16, KRK_MARGIN),
    ("k7/8/8/8/4K3/8/8/6r1 b - - 0 1", 16, KRK_MARGIN),
]


class Tablebase:
    """tolvan-gtb over a pipe: one FEN in, one verdict line out."""

    def __init__(self, program):
        self.proc = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True)

    def ask(self, fen):
        self.proc.stdin.write(fen + "\n")
        self.proc.stdin.flush()
        words = self.proc.stdout.readline().split()
        assert words and words[0] != "error", "tablebase on %s: %r" % (fen, words)
        verdict = {"kind": words[0], "distance": None, "best": None, "legal": []}
        if words[0] in ("win", "loss"):
            verdict["distance"] = int(words[1])
        if "best" in words:
            verdict["best"] = words[words.index("best") + 1]
            verdict["legal"] = words[words.index("legal") + 1:]
        return verdict

    def close(self):
        self.proc.stdin.close()
        # Its own exit code: a sanitizer's report at exit (a leak) gives 1.
        code = self.proc.wait(10)
        assert code == 0, "tablebase oracle exit code %d" % code


def fen_after(fen, moves):
    """The FEN after coordinate moves (kings and pieces only, no castling or
    en passant in these endings)."""
    placement, side = fen.split()[:2]
    board = {}
    for row, text in enumerate(placement.split("/")):
        file = 0
        for c in text:
            if c.isdigit():
                file += int(c)
            else:
                board[(7 - row) * 8 + file] = c
                file += 1
    for m in moves:
        source = ord(m[0]) - 97 + 8 * (int(m[1]) - 1)
        target = ord(m[2]) - 97 + 8 * (int(m[3]) - 1)
        board[target] = board.pop(source)
        side = "b" if side == "w" else "w"
    rows = []
    for rank in range(7, -1, -1):
        text, empty = "", 0
        for file in range(8):
            c = board.get(rank * 8 + file)
            if c is None:
                empty += 1
                continue
            if empty:
                text += str(empty)
                empty = 0
            text += c
        rows.append(text + (str(empty) if empty else ""))
    return "/".join(rows) + " " + side + " - - 0 1"


def play(engine, tablebase, fen, distance, margin):
    """Plays one game; returns the engine's move count."""
    start = tablebase.ask(fen)
    assert start["kind"] == "win" and start["distance"] == distance, (fen, start)
    engine.send("ucinewgame")
    moves, played = [], 0
    while True:
        engine.send("position fen %s%s" % (fen, " moves " + " ".join(moves) if moves else ""))
        engine.send("go depth %d" % DEPTH)
        m, _ = engine.expect(r"^bestmove (\S+)", timeout=60)
        move = m.group(1)
        here = tablebase.ask(fen_after(fen, moves))
        assert move in here["legal"], "illegal %s after %s" % (move, " ".join(moves))
        moves.append(move)
        played += 1
        reply = tablebase.ask(fen_after(fen, moves))
        if reply["kind"] == "mated":
            return played
        assert reply["kind"] == "loss", "%s gave away the win: %s" % (move, " ".join(moves))
        assert played < distance + margin, "no mate within %d + %d moves: %s" % (
            distance, margin, " ".join(moves))
        moves.append(reply["best"])


def main():
    binary = os.path.abspath(sys.argv[1])
    tablebase = Tablebase(os.path.abspath(sys.argv[2]))
    engine = None
    failed = 0
    try:
        for fen, distance, margin in GAMES:
            try:
                if engine is None:
                    # One process for all games: start-up measures speed.
                    engine = Engine(binary)
                    engine.readline(30)
                    engine.handshake()
                    if engine.multi_processor:
                        # With several threads a fixed-depth search depends on
                        # timing, and on a loaded machine its move choices and
                        # the margins above no longer hold; one thread searches
                        # node for node as tolvan-sp. Mates found on 2-8
                        # threads are tested in tests/smp.
                        engine.send("setoption name Core Threads value 1")
                played = play(engine, tablebase, fen, distance, margin)
                print("PASS %s: mated after %d moves, distance %d" % (fen, played, distance))
            except Exception as e:  # report every game, then fail
                failed += 1
                print("FAIL %s - %s" % (fen, e))
                if engine is not None:
                    engine.cleanup()
                    engine = None
        if engine is not None:
            assert engine.quit() == 0
    finally:
        if engine is not None:
            engine.cleanup()
        tablebase.close()
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
