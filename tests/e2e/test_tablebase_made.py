"""Tables made the way make tablebases makes them (tools/tablebases.py with
tolvan-tbgen, the third argument: king and queen against king and rook and
the three-men tables it reaches), in a folder "tablebases" beside the
program, which finds them by that relative name as NalimovPath: a search
of positions of the table scores the table's mate distance (read from the
files by tolvan-tbgen --sample) or a draw, and counts its probes as tbhits.
The depth is too small for the search to see those mates by itself."""
import os
import shutil
import subprocess
import sys
import tempfile

from engine import Engine, run_scenarios
from test_tablebase_probe import search

DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "tablebases.py")
TABLE = "kqkr"
DEPTH = 3
WINS, DRAWS = 3, 1


def make_tables(tbgen, folder):
    subprocess.run([sys.executable, DRIVER, "--tbgen", tbgen, "--dir", folder, "--tables", TABLE,
                    "--check", "2000", "--jobs", "2"], check=True, stdout=subprocess.DEVNULL, timeout=600)
    sampled = subprocess.run([tbgen, "--sample", str(WINS), folder, TABLE], check=True,
                             stdout=subprocess.PIPE, text=True, timeout=600).stdout
    positions = [line.split("\t")[1:] for line in sampled.splitlines()]
    wins = [(fen, int(n)) for fen, n in positions if n != "0"]
    draws = [(fen, 0) for fen, n in positions if n == "0"][:DRAWS]
    # Long mates first: the search could not find those alone.
    wins.sort(key=lambda p: -p[1])
    assert len(wins) == WINS and len(draws) == DRAWS, positions
    return wins + draws


def table_scores_through_relative_path(binary):
    tbgen = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else \
        os.path.join(os.path.dirname(binary), "tolvan-tbgen")
    folder = tempfile.mkdtemp(prefix="tolvan-e2e-made-")
    try:
        positions = make_tables(tbgen, os.path.join(folder, "tablebases"))
        e = Engine(binary, folder=folder)
        try:
            e.handshake()
            e.send("setoption name NalimovPath value tablebases")
            e.isready()
            for fen, moves in positions:
                _, score, hits = search(e, fen, DEPTH)
                last_lines = e.log[-3:]
                print(fen, "table:", "mate %d" % moves if moves else "draw", "engine:", score, "tbhits", hits)
                if moves:
                    assert score == ("mate", moves), (fen, moves, last_lines)
                else:
                    assert score[0] == "cp" and abs(score[1]) <= 50, (fen, last_lines)
                assert hits > 0, (fen, last_lines)
            assert e.quit() == 0
        finally:
            e.cleanup()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    run_scenarios([("tables made for NalimovPath score their distances", table_scores_through_relative_path)])
