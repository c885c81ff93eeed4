"""Tablebase files through the real program: tables found under NalimovPath
and the cache size of NalimovCache show in the autosaved game's settings
("Tbs men/MB"); a folder without tables turns them off again; a damaged
compressed file ends the program with its line, its message and exit code 1.

The files here are plain bytes of the published sizes (king and pawn against
king: 81664 entries with White to move, 84012 with Black), so registration
accepts them whether or not it knows the entry counts."""
import os
import re

from engine import Engine, run_scenarios


def autosave_name(e):
    return "V11MPAutoSave.pgn" if e.multi_processor else "V11SPAutoSave.pgn"


def settings_line(e):
    saved = e.file(autosave_name(e)).decode()
    m = re.findall(r"Tbs (\d+)/(\d+)Mb", saved)
    assert m, saved[:400]
    return m


def play_games(e, folders):
    """Sets each folder as NalimovPath in turn and plays a short game under
    it, which "ucinewgame" then saves."""
    e.send("setoption name AutoSave PGN value true")
    for path, cache in folders:
        e.send("setoption name NalimovPath value " + path)
        e.send("setoption name NalimovCache value %d" % cache)
        e.send("position startpos moves e2e4 e7e5 g1f3")
        e.send("go depth 1")
        e.expect(r"^bestmove ", 30)
        e.send("ucinewgame")
    assert e.quit() == 0


def tables_show_in_the_game(binary):
    e = Engine(binary)
    try:
        tbs = os.path.join(e.folder, "tbs")
        os.mkdir(tbs)
        with open(os.path.join(tbs, "kpk.nbw"), "wb") as f:
            f.write(bytes(81664))
        with open(os.path.join(tbs, "kpk.nbb"), "wb") as f:
            f.write(bytes(84012))
        e.handshake()
        play_games(e, [(tbs, 2), (e.folder, 3)])
        # "quit" right after "ucinewgame" saves the last game once more.
        assert settings_line(e)[:2] == [("3", "2"), ("0", "3")], settings_line(e)
    finally:
        e.cleanup()


def damaged_file_ends_the_program(binary):
    e = Engine(binary)
    try:
        tbs = os.path.join(e.folder, "tbs")
        os.mkdir(tbs)
        path = os.path.join(tbs, "kpk.nbw.emd")
        with open(path, "wb") as f:
            f.write(b"Compressed by somebody else" + bytes(100))
        e.handshake()
        e.send("setoption name NalimovPath value " + tbs)
        e.expect(r"^read error$")
        assert e.wait(30) == 1
        message = "*** Unable to read %s - 182274 " % path
        assert e.file("debug.txt").decode() == message, e.file("debug.txt")
        assert e.file(autosave_name(e)).decode().startswith(message)
    finally:
        e.cleanup()


if __name__ == "__main__":
    run_scenarios([("tables show in the game", tables_show_in_the_game),
                   ("damaged file ends the program", damaged_file_ends_the_program)])
