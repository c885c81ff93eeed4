"""Hostile input through the real program: commands before "uci", unknown
commands and parameters, control characters, over-long lines, broken FEN
text, illegal moves, absurd numbers, garbage option values, commands at the
wrong time during and after searches, and damaged book and learning files.

The rule checked throughout: bad input gets its documented reply or none,
the engine keeps answering "isready", and every "go" gets one "bestmove", a
move of the position that was set (the engine's own perft tool lists them)."""
import os
import re
import struct
import subprocess
import time

from engine import Engine, run_scenarios

BESTMOVE = re.compile(r"^bestmove (\S+)")
START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"
AFTER_E4 = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1"
AFTER_E4_E5 = "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2"
ROOK_ENDING = "8/8/8/4k3/8/8/8/R3K3 w - - 0 1"
CASTLES_BLACK = "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1"
IN_CHECK_BLACK = "4k3/8/8/8/8/8/4R3/4K3 b - - 0 1"


class Hostile:
    """One engine with the legal-move lists of the positions it is given."""

    def __init__(self, binary, files=None):
        self.binary = binary
        self.tool = os.path.join(os.path.dirname(os.path.abspath(binary)), "tolvan-perft")
        self.e = Engine(binary, files=files)
        self.cache = {}

    def legal(self, fen):
        if fen not in self.cache:
            out = subprocess.run([self.tool, "1", fen], capture_output=True, text=True, timeout=120)
            assert out.returncode == 0, (fen, out.stdout)
            self.cache[fen] = {l.split(":")[0] for l in out.stdout.splitlines()
                               if ":" in l and not l.startswith("Nodes")}
        return self.cache[fen]

    def settle(self, lines, timeout=60):
        """Sends the lines, then "stop" and "isready"; returns the bestmove
        moves printed up to the last "readyok" (an "isready" among the
        lines is answered too)."""
        for line in lines:
            self.e.send(line)
        self.e.send("stop")
        self.e.send("isready")
        seen = []
        for _ in range(1 + lines.count("isready")):
            seen += self.e.expect(r"^readyok$", timeout)[1]
        return [BESTMOVE.match(l).group(1) for l in seen if BESTMOVE.match(l)]

    def expect_best(self, fen, go="go depth 2", timeout=60):
        """Searches and checks that the bestmove is legal in fen."""
        self.e.send(go)
        m, _ = self.e.expect(r"^bestmove (\S+)", timeout)
        assert m.group(1) in self.legal(fen), (go, fen, m.group(1), self.e.log[-5:])
        self.e.isready()

    def expect_replies(self, cases):
        """(line, reply or None): each line with the one reply it must get."""
        for line, reply in cases:
            self.e.send(line)
            if reply is not None:
                got = self.e.readline()
                assert got == reply, (line, got)
        self.e.isready()

    def option_table(self):
        self.e.send("uci")
        _, seen = self.e.expect(r"^uciok$", 30)
        return [l for l in seen if l.startswith("option ")]


def before_uci_and_stray_text(h):
    e = h.e
    assert e.readline(30) == "TOLVAN by Quorvane", e.log
    # Before the first "uci" nothing but "uci" and "quit" is answered or acts.
    for line in ["isready", "go depth 1", "position fen " + ROOK_ENDING, "setoption name MultiPV value 7",
                 "ucinewgame", "ponderhit", "stop", "", "foo", "\x01\x02", "position startpos moves e2e4"]:
        e.send(line)
    e.send("uci")
    _, seen = e.expect(r"^uciok$", 30)
    assert seen[0].startswith("id name "), seen
    assert "option name MultiPV type spin min 1 max 127 default 1" in seen, seen
    e.isready()
    h.expect_best(START)

    # Unknown words, tabs, carriage returns and control characters. Only
    # blanks are skipped before a keyword; any whitespace may end one.
    unknown = "info string unknown UCI <%s> command"
    h.expect_replies([
        ("foo\tbar", unknown % "foo\tbar"),
        ("\tisready", unknown % "\tisready"),
        ("   isready   ", "readyok"),
        ("isready\r", "readyok"),
        ("isready\x0bx", "readyok"),
        ("\x01\x02\x03\x1b[2J\x7f", unknown % "\x01\x02\x03\x1b[2J\x7f"),
        ("setoption", unknown % ""),
        ("setoption value 5", unknown % "value 5"),
        ("setoption\tname Hash value 8", unknown % "\tname Hash value 8"),
        ("position\tstartpos", None),
        ("ponderhitx", unknown % "ponderhitx"),
    ])
    e.send(b"\xff\xfe\xc3\n")
    e.expect(r"^info string unknown UCI <.*> command$")

    # Over-long lines are cut after 4095 characters; the rest is a command
    # of its own.
    for line in ["position fen " + ROOK_ENDING + " moves " + "zz " * 1700,
                 "setoption name Book File value " + "b" * 5000,
                 "setoption name " + "x" * 5000 + " value 1"]:
        assert len(line) > 4095
        e.send(line)
        m, _ = e.expect(r"^info string unknown UCI <(.*)> command$")
        assert m.group(1) == line[4095:].lstrip(" "), (line[:40], m.group(1)[:40])
    e.isready()
    # The position command at the head of the first line took effect.
    h.expect_best(ROOK_ENDING)


def garbage_options(h):
    e = h.e
    table = h.option_table()
    lines = [
        "setoption name", "setoption name Hash", "setoption name Hash value",
        "setoption name Hash value 99999999999999999999", "setoption name Hash value -99999999999999999999",
        "setoption name Hash value abc", "setoption name Hash\tvalue 8", "setoption name hash VALUE",
        "setoption name MultiPV value 128", "setoption name MultiPV value -2147483648",
        "setoption name UCI_Elo value 2147483648", "setoption name UCI_Elo value -2147483649",
        "setoption name Tolvan Draw Value value 99999999999", "setoption name Selectivity value +8",
        "setoption name Threat Depth value 9999999999", "setoption name Playing  Style value Solid",
        "setoption name Playing Style value Solidly", "setoption name Book Style value Tournament2",
        "setoption name Futility value TRUEX", "setoption name UCI_Chess960 value maybe",
        "setoption name NalimovPath value " + "p" * 160, "setoption name Book File value " + "b" * 128,
        "setoption name " + "n" * 3000 + " value 3", "setoption name Forward Pruning value 16",
        "setoption name NalimovCache value 0", "setoption name Tablebase Depth value 4294967303",
    ]
    for line in lines:
        e.send(line)
    e.isready()
    assert h.option_table() == table, "a garbage value changed an option"
    h.expect_best(START, "position startpos\ngo depth 2")


def broken_positions_and_moves(h):
    e = h.e
    e.send("position fen " + ROOK_ENDING)
    h.expect_best(ROOK_ENDING)
    # Rejected texts, missing kings and impossible positions leave it as it
    # was; so do moves that are not legal there.
    for line in [
        "position", "position fen", "position fen ",
        "position fen 8/8/8/8/8/8/8/8 w - - 0 1 moves e2e4",
        "position fen rnbqkbnr/pppppppp/9/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1 moves e2e4",
        "position fen rnbqkbnr/pppppppp/8/8/8/P7/PPPPPPPP/RNBQKBNR w - - 0 1 moves e2e4",
        "position fen 4k3/4R3/8/8/8/8/8/4K3 w - - 0 1 moves e1e2",
        "position fen rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq",
        "position fen {" + START,
        "position fen " + "p" * 3000,
        "position fen \x01\x02 moves e2e4",
        "position fen moves e2e4",
        "position moves e9e9 a1a1 zz 0000",
        "position fen " + ROOK_ENDING + " moves e1e3 a1b2 e5e4 zzzz e1g1 O-O a1a8a a1a9 0000 " + "x" * 200,
    ]:
        e.send(line)
    e.isready()
    h.expect_best(ROOK_ENDING)

    # Odd texts that are accepted: comments, tabs, absurd numbers, rights
    # and en-passant squares that do not fit the board.
    for fen, shown in [
        ("{a} 8/8/8/4k3/8/8/8/R3K3 {b} w - - 0 1", ROOK_ENDING),
        ("8/8/8/4k3/8/8/8/R3K3\tw\t-\t-\t0\t1", ROOK_ENDING),
        ("8/8/8/4k3/8/8/8/R3K3 w KQkqHAha e3 99999999999999999999 99999999999999999999",
         "8/8/8/4k3/8/8/8/R3K3 w KQkqHAha e3 99999999999999999999 99999999999999999999"),
        ("r3k2r/8/8/8/8/8/8/R3K2R b KQkq e3 -7 -7", CASTLES_BLACK),
        (START + " moves e2e4 e2e4", AFTER_E4),
    ]:
        e.send("position fen " + fen)
        h.expect_best(shown)

    # Lines that end in CR LF, and moves separated by tabs: the last move is
    # played too, else the search answers for the wrong side.
    for line in [b"position startpos moves e2e4 e7e5\r\n", b"position startpos moves\te2e4\te7e5\t\n",
                 ("position fen %s moves e7e5\r\n" % AFTER_E4).encode()]:
        e.send(line)
        h.expect_best(AFTER_E4_E5)
    e.send(b"go depth 2 searchmoves g1f3\r\n")
    m, _ = e.expect(r"^bestmove (\S+)")
    assert m.group(1) == "g1f3", m.group(1)
    e.isready()
    # "stop" with CR LF still ends an infinite search.
    e.send(b"go infinite\r\n")
    time.sleep(0.3)
    e.send(b"stop\r\n")
    m, _ = e.expect(r"^bestmove (\S+)", timeout=3)
    e.isready()

    # A 400-ply game (the record keeps the last plies) and moves in SAN.
    e.send("position startpos moves " + "g1f3 g8f6 f3g1 f6g8 " * 100 + "e4")
    h.expect_best(AFTER_E4)


def absurd_go_parameters(h):
    e = h.e
    e.send("position fen " + ROOK_ENDING)
    e.isready()
    legal = h.legal(ROOK_ENDING)
    for go in ["go depth 1000", "go depth -5", "go depth 0", "go movestogo 0 wtime 500 btime 500",
               "go movestogo -3 wtime 300", "go wtime -5 btime -99999999999999999999",
               "go wtime 99999999999999999999 btime 99999999999999999999 winc -1 binc -99999999",
               "go movetime -1", "go movetime 99999999999", "go nodes -1", "go mate 99999999999999",
               "go foo bar depth 2", "go\tinfinite", "go infinite infinite ponder", "GO DEPTH 2"]:
        moves = h.settle([go])
        assert len(moves) == 1 and moves[0] in legal, (go, moves)
    # "searchmoves" naming no move of the position leaves none to play (the
    # legal a1a2 comes after the 128 words the list holds).
    for go in ["go depth 2 searchmoves zz a1a1 e9e9", "go depth 2 searchmoves " + "zz " * 300 + "a1a2"]:
        moves = h.settle([go])
        assert moves == ["0000"], (go, moves)


def wrong_time_commands(h):
    e = h.e
    # Busy commands during a search stop it; "isready" is answered at once.
    moves = h.settle(["position fen " + ROOK_ENDING, "go infinite", "isready",
                      "position fen " + CASTLES_BLACK, "go depth 2"])
    assert len(moves) == 2 and moves[0] in h.legal(ROOK_ENDING) and moves[1] in h.legal(CASTLES_BLACK), moves
    moves = h.settle(["go infinite", "setoption name MultiPV value 3", "ucinewgame", "go depth 1",
                      "uci", "go infinite", "go infinite"])
    assert len(moves) == 4 and set(moves) <= h.legal(CASTLES_BLACK), moves
    e.send("setoption name MultiPV value 1")

    # "ponderhit" without a ponder search, and "go" after a ponder search
    # without a new position: the search is for the side to move.
    for fen in [START, AFTER_E4, IN_CHECK_BLACK, CASTLES_BLACK]:
        for extra in [["ponderhit"], ["ponderhit", "ponderhit", "ponderhit"],
                      ["go ponder", "ponderhit", "stop"], ["go ponder", "stop", "ponderhit"]]:
            moves = h.settle(["position fen " + fen] + extra)
            # One bestmove for each "go", none for a "ponderhit" or "stop" alone.
            assert len(moves) == extra.count("go ponder") and set(moves) <= h.legal(fen), (fen, extra, moves)
            h.expect_best(fen)
    # A search that ends with the input: "bestmove", then exit code 0.
    e.send("position fen " + ROOK_ENDING)
    e.send("go infinite")
    time.sleep(0.2)
    e.close_input()
    m, _ = e.expect(r"^bestmove (\S+)", 30)
    assert m.group(1) in h.legal(ROOK_ENDING), m.group(1)
    assert e.wait(30) == 0


def hostile_session(binary):
    h = Hostile(binary)
    try:
        for step in [before_uci_and_stray_text, garbage_options, broken_positions_and_moves,
                     absurd_go_parameters, wrong_time_commands]:
            try:
                step(h)
            except Exception as error:
                raise AssertionError("%s: %s" % (step.__name__, error))
    finally:
        h.e.cleanup()


def learn_name(binary):
    return "Tolvan11.2MP.lrn" if "-mp" in os.path.basename(binary) else "Tolvan11.2SP.lrn"


def damaged_book_and_learning_file(binary):
    # A book whose records for the start position name impossible moves
    # (empty squares, Black's pieces, promotions, a1a1) with the top weight,
    # around a real one; records out of order and a count far beyond the file.
    start_key, start_check = 0xDA579D01, 0x0E
    garbage = [(0, 0), (63, 0), (52, 36), (12, 60), (8, 56), (27, 35), (63, 63), (6, 6), (4, 6), (1, 11)]
    records = [(start_key - 1, 0xFFFF, 0xFFFF)]
    records += [(start_key, t | f << 6 | 7 << 12, start_check << 8 | 31) for f, t in garbage]
    records += [(start_key, 28 | 12 << 6 | 1 << 12, start_check << 8 | 12)]  # e2e4
    records += [(start_key + 1, 0, 0), (1, 2, 3)]
    book = struct.pack("<I", 0xFFFFFFF0) + b"".join(struct.pack("<IHH", *r) for r in records) + b"\x01\x02\x03"
    # Learned entries for the start position (both sides) with impossible
    # moves, every bound and depth and extreme scores, then a cut record.
    learn = struct.pack("<I", 0x4A85F354)
    for i, (move, score) in enumerate([(0, 32767), (0xFFFF, -32768), (63, 8191), (12 << 6 | 12, -8192)]):
        flags = 0x8000 | (i * 17 & 0x3F) << 8 | (0x40, 0x80, 0xC0)[i % 3] | (0x4000 if i % 2 else 0)
        learn += struct.pack("<IIHhHH", 0xDA579D00, 0xBD170E80, move, score, 0xFFFF, flags)
    learn += b"\x00" * 7
    h = Hostile(binary, files={"V11Book2.vqz": book, learn_name(binary): learn})
    try:
        h.e.handshake()
        # Every style plays the one real move from the book, without a search:
        # one PV line of depth 1 and score 2 units, as for any book move.
        for style in ["Wild", "Wide", "Varied", "Tournament"]:
            h.e.send("setoption name Book Style value " + style)
            for _ in range(3):
                h.e.send("position startpos")
                h.e.send("go depth 2")
                m, seen = h.e.expect(r"^bestmove (\S+)", 60)
                pvs = [l for l in seen if l.startswith("info ") and " pv " in l]
                assert m.group(1) == "e2e4", (style, seen)
                assert len(pvs) == 1 and " depth 1 " in pvs[0] and " score cp 1 " in pvs[0] and \
                    pvs[0].endswith(" pv e2e4 "), (style, pvs)
                h.e.isready()
        h.e.send("ucinewgame")
        h.e.send("position startpos moves e2e4")
        h.expect_best(AFTER_E4)
        assert h.e.quit() == 0
    finally:
        h.e.cleanup()


if __name__ == "__main__":
    run_scenarios([("hostile session", hostile_session),
                   ("damaged book and learning file", damaged_book_and_learning_file)])
