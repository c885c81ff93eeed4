"""Console behaviour of the real program: banner, line splitting, the stop
shortcut, commands before "uci", and the end of input."""
import sys

from engine import Engine, EngineError, run_scenarios


def autosave_name(engine):
    return "V11MPAutoSave.pgn" if engine.multi_processor else "V11SPAutoSave.pgn"


def console_session(binary):
    e = Engine(binary)
    try:
        assert e.readline(30) == "TOLVAN by Quorvane", e.log
        # Before the first "uci" everything but "uci" and "quit" is ignored.
        e.send("isready")
        e.send("uci")
        m, seen = e.expect(r"^uciok$", 30)
        assert "readyok" not in seen, seen
        assert seen[0] == ("id name TOLVAN 11.2 MP" if e.multi_processor else "id name TOLVAN 11.2 SP"), seen
        assert "id author Quorvane" in seen, seen

        # "stop" is a shortcut only byte for byte; other spellings are commands.
        e.send("stop")
        for text in ["Stop", "STOP", " stop", "stop "]:
            e.send(text)
            e.expect(r"^info string unknown UCI <%s> command$" % text.lstrip(" "))
        e.isready()

        # A 5000-character line arrives as 4095 characters, then the rest.
        long_line = "x" * 5000
        e.send(long_line)
        m, _ = e.expect(r"^info string unknown UCI <(x+)> command$")
        assert len(m.group(1)) == 4095, len(m.group(1))
        m, _ = e.expect(r"^info string unknown UCI <(x+)> command$")
        assert len(m.group(1)) == 905, len(m.group(1))
        # Exactly 4095 characters: that command, then an empty line.
        e.send("y" * 4095)
        m, _ = e.expect(r"^info string unknown UCI <(y*)> command$")
        assert len(m.group(1)) == 4095
        e.expect(r"^info string unknown UCI <> command$")
        # Keywords are case-insensitive and need whitespace after them.
        e.send("IsReady")
        e.expect(r"^readyok$")
        e.send("isreadyx")
        e.expect(r"^info string unknown UCI <isreadyx> command$")
        e.isready()

        # End of input: the message goes to the autosave file, exit code 0.
        e.close_input()
        code = e.wait(30)
        assert code == 0, code
        saved = e.file(autosave_name(e))
        assert saved is not None and b"FATAL ERROR: stdin pipe gone errno=" in saved, saved
        assert saved.count(b"FATAL ERROR") == 1, saved
    finally:
        e.cleanup()


def quit_without_newline(binary):
    e = Engine(binary)
    try:
        e.readline(30)
        e.send(b"uci\nquit")
        e.expect(r"^uciok$", 30)
        e.close_input()
        assert e.wait(30) == 0
        saved = e.file(autosave_name(e)) or b""
        assert b"FATAL ERROR" not in saved, saved
    finally:
        e.cleanup()


if __name__ == "__main__":
    run_scenarios([("console session", console_session),
                   ("quit without newline", quit_without_newline)])
