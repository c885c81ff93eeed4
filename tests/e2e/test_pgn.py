"""Games played over the real program and autosaved, read back and replayed
by an independent rules library (chess.js, through pgn_replay.js): every game
replays to the engine's final position, with the tags and comments the
writer gives them; a FEN game and a game longer than the game record replay
from their set-up tags; the end of input leaves a file that still reads."""
import json
import os
import re
import subprocess
import tempfile

from engine import Engine, run_scenarios

HERE = os.path.dirname(os.path.abspath(__file__))
FEN = "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3"
SHUFFLE = ["g1f3", "g8f6", "f3g1", "f6g8"] * 110


def autosave_name(e):
    return "V11MPAutoSave.pgn" if e.multi_processor else "V11SPAutoSave.pgn"


def start(binary):
    e = Engine(binary)
    e.readline(30)
    e.send("uci")
    e.expect(r"^uciok$", 30)
    e.send("setoption name AutoSave PGN value true")
    return e


def play(e, fen, moves, plies):
    """The engine plays both sides for some plies; returns the moves so far,
    its own last answer included (the game record keeps it)."""
    setup = "position fen %s" % fen if fen else "position startpos"
    for _ in range(plies):
        e.send(setup + (" moves " + " ".join(moves) if moves else ""))
        e.send("go depth 3")
        m, _ = e.expect(r"^bestmove (\S+)", 60)
        moves.append(m.group(1))
    return moves


def replay(e, references):
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
        json.dump([{"fen": fen, "moves": moves} for fen, moves in references], f)
    try:
        out = subprocess.run(["node", os.path.join(HERE, "pgn_replay.js"),
                              os.path.join(e.folder, autosave_name(e)), f.name],
                             capture_output=True, text=True, timeout=120)
    finally:
        os.unlink(f.name)
    assert out.returncode == 0, out.stderr
    return json.loads(out.stdout)


def same_position(fen_a, fen_b):
    """Board, side, castling, en passant and the move number agree; the
    half-move clock of a set-up tag starts at 0."""
    a, b = fen_a.split(), fen_b.split()
    return a[:4] == b[:4] and a[5] == b[5]


def check_game(e, game, reference, round_number, whole=True):
    assert "error" not in game, game
    tags = game["tags"]
    assert tags["Event"] == autosave_name(e), tags
    assert tags["Site"] == "", tags
    assert re.match(r"^\d{4}\.\d\d\.\d\d$", tags["Date"]), tags
    assert tags["Round"] == str(round_number), tags
    name = "TOLVAN 11.2 MP" if e.multi_processor else "TOLVAN 11.2 SP"
    assert name in (tags["White"], tags["Black"]) and "Player" in (tags["White"], tags["Black"]), tags
    assert tags["Result"] in ("1-0", "0-1", "1/2-1/2", "*"), tags
    # CT: the threads in use, all the processors of tolvan-mp by default.
    threads = min(8, len(os.sched_getaffinity(0))) if e.multi_processor else 1
    assert game["comments"][0].startswith("CT=%d Hash 16Mb, RetHsh=on, PosLrn=on Tbs 0/1Mb/d=2 L=off" % threads), game
    # A game longer than the record holds keeps only its later plies.
    if whole:
        assert game["moves"] == reference["moves"], (game["moves"], reference["moves"])
    else:
        assert 100 < game["moves"] < reference["moves"], (game["moves"], reference["moves"])
    assert same_position(game["fen"], reference["fen"]), (game["fen"], reference["fen"])


def games_replay(binary):
    e = start(binary)
    try:
        e.send("ucinewgame")
        first = play(e, None, [], 10)
        e.send("ucinewgame")
        second = play(e, FEN, [], 6)
        e.send("ucinewgame")
        # A game longer than the record holds: it starts at its first kept ply.
        third = list(SHUFFLE)
        play(e, None, third, 1)
        assert e.quit() == 0
        result = replay(e, [(None, first), (FEN, second), (None, third)])
        assert result["before"] == "", result["before"]
        games = result["games"]
        assert len(games) == 3, games
        # The first "ucinewgame" ended an empty game: rounds count from 2.
        for number, (game, reference) in enumerate(zip(games, result["references"]), start=2):
            check_game(e, game, reference, number, whole=number != 4)
        # Every move of the first game was searched by the engine: clock,
        # score in pawns and depth.
        scored = [c for c in games[0]["comments"][1:] if re.match(r"^\d+ -?\d+\.\d\d/\d+$", c)]
        assert len(scored) == 10, games[0]["comments"]
        assert games[1]["tags"]["SetUp"] == "1" and games[1]["tags"]["FEN"] == FEN, games[1]["tags"]
        assert games[2]["tags"]["SetUp"] == "1", games[2]["tags"]
        assert "FEN" not in games[0]["tags"], games[0]["tags"]
    finally:
        e.cleanup()


def input_lost(binary):
    e = start(binary)
    try:
        moves = play(e, None, [], 4)
        e.close_input()
        assert e.wait(30) == 0
        saved = e.file(autosave_name(e)).decode()
        assert saved.startswith("FATAL ERROR: stdin pipe gone errno="), saved[:80]
        result = replay(e, [(None, moves)])
        assert len(result["games"]) == 1, result
        check_game(e, result["games"][0], result["references"][0], 1)
    finally:
        e.cleanup()


if __name__ == "__main__":
    run_scenarios([("games replay", games_replay), ("input lost", input_lost)])
