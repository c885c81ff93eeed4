"""The opening book and the learning file through the real program: the Book
Status and Book Positions lines, the Book File option, and damaged book and
learning files."""
import os
import struct

from engine import Engine, run_scenarios

START_BOOK_KEY = 0xDA579D01  # start position, White to move
START_CHECK = 0x0E            # bits 8-15 of its key word B
DEFAULT_BOOK = "V11Book2.vqz"


def learn_name(binary):
    return "Tolvan11.2MP.lrn" if "-mp" in os.path.basename(binary) else "Tolvan11.2SP.lrn"


def move_word(from_sq, to_sq, weight_value):
    return to_sq | from_sq << 6 | weight_value << 12


def book_bytes(records, count=None):
    """records: (key, move word, info word), sorted by key."""
    data = struct.pack("<I", len(records) if count is None else count)
    for key, move, info in records:
        data += struct.pack("<IHH", key, move, info)
    return data


def small_book():
    return book_bytes([
        (0x00001000, move_word(1, 2, 7), 31),
        (START_BOOK_KEY, move_word(12, 28, 5), START_CHECK << 8 | 20),  # e2e4
        (START_BOOK_KEY, move_word(11, 27, 2), START_CHECK << 8 | 11),  # d2d4, kept out
        (0xF0000000, move_word(1, 2, 7), 31),
    ])


def book_lines(engine):
    """Sends "uci" and returns the OwnBook, Book Status and Book Positions lines."""
    engine.send("uci")
    _, seen = engine.expect(r"^uciok$", 30)
    own = [l for l in seen if l.startswith("option name OwnBook ")]
    status = [l for l in seen if l.startswith("option name Book Status ")]
    positions = [l for l in seen if l.startswith("option name Book Positions ")]
    assert len(own) == len(status) == len(positions) == 1, seen
    return own[0], status[0], positions[0]


def status_line(text):
    return "option name Book Status type string default " + text


def positions_line(n):
    return "option name Book Positions type combo default %d var %d" % (n, n)


def book_status_and_file_option(binary):
    e = Engine(binary, files={DEFAULT_BOOK: small_book(), "other.bin": book_bytes([])})
    try:
        own, status, positions = book_lines(e)
        assert own == "option name OwnBook type check default true", own
        assert status == status_line("Loaded OK"), status
        assert positions == positions_line(4), positions
        e.isready()

        # Book File prints the two lines again for the new book.
        for name, text, count in [("missing.bin", "NO BOOK FOUND", 0), ("other.bin", "Loaded OK", 0),
                                  (DEFAULT_BOOK, "Loaded OK", 4)]:
            e.send("setoption name Book File value " + name)
            assert e.readline() == status_line(text), e.log
            assert e.readline() == positions_line(count), e.log
        # A missing book turns OwnBook off.
        e.send("setoption name Book File value missing.bin")
        e.readline()
        e.readline()
        own, status, _ = book_lines(e)
        assert own == "option name OwnBook type check default false", own
        assert status == status_line("NO BOOK FOUND"), status
        assert e.quit() == 0
    finally:
        e.cleanup()


def damaged_books(binary):
    good = small_book()
    cases = [
        ("no book", None, "NO BOOK FOUND", 0),
        ("too short for a count", b"\x04\x00", "NO BOOK FOUND", 0),
        ("count beyond the records", struct.pack("<I", 1000) + good[4:], "Loaded OK", 4),
        ("half a record cut off", good[:-4], "Loaded OK", 3),
        ("garbage", bytes((i * 37 + 11) & 255 for i in range(1000)), "Loaded OK", None),
    ]
    for what, data, text, count in cases:
        files = {} if data is None else {DEFAULT_BOOK: data}
        e = Engine(binary, files=files)
        try:
            _, status, positions = book_lines(e)
            assert status == status_line(text), (what, status)
            if count is not None:
                assert positions == positions_line(count), (what, positions)
            e.isready()
            assert e.quit() == 0, what
        finally:
            e.cleanup()


START_KEY = (0xDA579D00, 0xBD170E80)


def learn_order(binary):
    return ">" if "-mp" in os.path.basename(binary) else "<"


def learned_records(binary, data):
    """The records of a learning file, key -> (move, score, priority, flags);
    None when it is not one."""
    order = learn_order(binary)
    if data is None or len(data) < 4 or (len(data) - 4) % 16:
        return None
    if struct.unpack(order + "I", data[:4])[0] != 0x4A85F354:
        return None
    records = {}
    for at in range(4, len(data), 16):
        key_a, key_b, move, score, priority, flags = struct.unpack(order + "IIHhHH", data[at:at + 16])
        records[(key_a, key_b)] = (move, score, priority, flags)
    return records


def rewritten_with_start(binary, data, kept):
    # On a loaded machine the start-up speed measurement reaches a low depth
    # whose score can swing, and it learns the start position, as any search
    # may; the file is then written anew: the records it held (kept, key ->
    # fields), unchanged, and the start position.
    records = learned_records(binary, data)
    return records is not None and set(records) == set(kept) | {START_KEY} and \
        all(records[key] == fields for key, fields in kept.items())


# The damaged files' whole record: a position other than the start, so that
# a rewrite with the start position learned still has to keep it, and one no
# search from the start reaches, so that it is kept unchanged.
ROOK_ENDING = "8/8/8/4k3/8/8/8/R3K3 w - - 0 1"


def damaged_learning_files(binary):
    # Read at start-up into the table; nothing new is learned, so the file
    # is left exactly as it was.
    order = learn_order(binary)
    magic = struct.pack(order + "I", 0x4A85F354)
    key = fen_key(ROOK_ENDING)
    fields = (move_word(0, 56, 0), 40, 70, 0x8000 | 5 << 8 | 0xC0)  # a1a8, depth 5
    record = struct.pack(order + "IIHhHH", *key, *fields)
    for what, data, kept in [("truncated record", magic + record + record[:9], {key: fields}),
                             ("wrong magic", b"\x01\x02\x03\x04" + record, {}),
                             ("garbage", bytes((i * 91 + 7) & 255 for i in range(5000)), {}),
                             ("empty", b"", {})]:
        name = learn_name(binary)
        e = Engine(binary, files={name: data})
        try:
            e.handshake()
            e.send("setoption name Hash value 2")
            e.send("setoption name Position Learning value false")
            e.send("setoption name Position Learning value true")
            e.isready()
            assert e.quit() == 0, what
            after = e.file(name)
            assert after == data or rewritten_with_start(binary, after, kept), (what, after)
        finally:
            e.cleanup()


START_MOVES = {"a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3", "d2d4", "e2e3", "e2e4",
               "f2f3", "f2f4", "g2g3", "g2g4", "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"}


def search(engine, command, timeout=60):
    """Sends a go command; returns (bestmove line, PV info lines)."""
    engine.send(command)
    _, seen = engine.expect(r"^bestmove ", timeout)
    return seen[-1], [l for l in seen if l.startswith("info ") and " pv " in l]


def book_move_through_go(binary):
    e = Engine(binary, files={DEFAULT_BOOK: small_book()})
    try:
        e.handshake()
        e.send("position startpos")
        best, pvs = search(e, "go wtime 60000 btime 60000")
        # Played without a search: one PV line (depth 1, score 2 units) and
        # no ponder move.
        assert best == "bestmove e2e4 ", best
        assert len(pvs) == 1, pvs
        assert " depth 1 " in pvs[0] and " score cp 1 " in pvs[0] and pvs[0].endswith(" pv e2e4 "), pvs
        # OwnBook off: the engine searches.
        e.send("setoption name OwnBook value false")
        best, pvs = search(e, "go depth 3")
        assert best.split()[1] in START_MOVES, best
        assert any(" depth 3 " in l for l in pvs), pvs
        assert e.quit() == 0
    finally:
        e.cleanup()


def book_moves_the_board_refuses(binary):
    # The start position's only book moves are impossible or make no move:
    # the engine searches and plays a real move.
    bad = book_bytes([
        (START_BOOK_KEY, move_word(4, 60, 7), START_CHECK << 8 | 31),   # e1e8
        (START_BOOK_KEY, move_word(8, 32, 7), START_CHECK << 8 | 31),   # a2a5
        (START_BOOK_KEY, move_word(0, 0, 7), START_CHECK << 8 | 31),    # no move
        (START_BOOK_KEY, move_word(12, 28, 7), (START_CHECK ^ 1) << 8 | 31),  # another position's
    ])
    e = Engine(binary, files={DEFAULT_BOOK: bad})
    try:
        e.handshake()
        e.send("position startpos")
        best, pvs = search(e, "go depth 2")
        assert best.split()[1] in START_MOVES, best
        assert any(" depth 2 " in l for l in pvs), pvs
        assert e.quit() == 0
    finally:
        e.cleanup()


def learned_e2e4(engine):
    """Learned weight and won/lost flags of the start position's e2e4."""
    data = engine.file(DEFAULT_BOOK)
    for i in range(struct.unpack("<I", data[:4])[0]):
        key, move, info = struct.unpack("<IHH", data[4 + 8 * i:12 + 8 * i])
        if key == START_BOOK_KEY and move & 0xFFF == move_word(12, 28, 0) and info >> 8 == START_CHECK:
            return info & 31, bool(info & 64), bool(info & 32)
    raise AssertionError("e2e4 not in the book")


def book_learning_once_per_game(binary):
    # The engine plays 1. e4 from the book, then either mates (a win) or is
    # left a queen down (a loss). Both game ends that follow ("ucinewgame",
    # then "quit") learn from the game once.
    games = [
        ("won", "e2e4 f7f6 d2d4 g7g5", (22, True, False)),
        ("lost", "e2e4 e7e5 d1h5 b8c6 h5f7 e8f7", (16, False, True)),
    ]
    for what, moves, expected in games:
        e = Engine(binary, files={DEFAULT_BOOK: small_book()})
        try:
            e.handshake()
            e.send("position startpos")
            best, _ = search(e, "go wtime 60000 btime 60000")
            assert best == "bestmove e2e4 ", (what, best)
            e.send("position startpos moves " + moves)
            search(e, "go depth 3")
            e.send("ucinewgame")
            e.isready()
            assert learned_e2e4(e) == expected, (what, learned_e2e4(e))
            assert e.quit() == 0
            assert learned_e2e4(e) == expected, (what, learned_e2e4(e))
        finally:
            e.cleanup()


def zobrist_tables():
    x = 31415925
    def draw():
        nonlocal x
        x = (x * 0x139420C5 + 1) & 0xFFFFFFFF
        return x
    pieces = {}
    for colour in range(2):
        for piece_type in range(1, 7):
            for square in range(64):
                pieces[(colour, piece_type, square)] = (draw(), draw())
    squares = [draw() for _ in range(64)]
    return pieces, squares


def fen_key(fen):
    """HashKey words A and B of a FEN without en-passant square."""
    pieces, squares = zobrist_tables()
    board, _, castling = fen.split()[:3]
    a = b = 0
    for r, row in enumerate(board.split("/")):
        f = 0
        for ch in row:
            if ch.isdigit():
                f += int(ch)
                continue
            ka, kb = pieces[(0 if ch.isupper() else 1, " pnbrqk".index(ch.lower()), (7 - r) * 8 + f)]
            a ^= ka
            b ^= kb
            f += 1
    for right, corner in (("Q", 0), ("K", 7), ("q", 56), ("k", 63)):
        if right not in castling:
            a ^= squares[corner]
    return a, b


# White mates in three; the search's score swings when it finds the mate.
SWING_FEN = "4R3/1k6/bp6/1p1P4/1K6/8/1B6/3Q4 w - - 0 1"


def position_learning_across_runs(binary):
    assert fen_key("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1") == START_KEY
    name = learn_name(binary)
    e = Engine(binary)
    try:
        e.handshake()
        e.send("position fen " + SWING_FEN)
        search(e, "go depth 8")
        # A Hash resize saves what was learned before it frees the table.
        assert e.file(name) is None
        e.send("setoption name Hash value 32")
        e.isready()
        saved = e.file(name)
        records = learned_records(binary, saved)
        assert records is not None, saved
        # The start position may be learned too (rewritten_with_start).
        assert set(records) - {START_KEY} == {fen_key(SWING_FEN)}, [(hex(a), hex(b)) for a, b in records]
        flags = records[fen_key(SWING_FEN)][3]
        assert flags & 0x8000 and not flags & 0x4000 and (flags >> 8) & 63 >= 3, hex(flags)
        # Nothing new since: the file stays as it is through quit and through
        # the next run, which reads it.
        assert e.quit() == 0
        assert e.file(name) == saved
        e2 = Engine(binary, folder=e.folder)
        e2.handshake()
        e2.send("setoption name Hash value 8")
        e2.isready()
        assert e2.quit() == 0
        assert e.file(name) == saved
    finally:
        e.cleanup()


if __name__ == "__main__":
    run_scenarios([
        ("book status and the Book File option", book_status_and_file_option),
        ("damaged books", damaged_books),
        ("damaged learning files", damaged_learning_files),
        ("a book move through go", book_move_through_go),
        ("book moves the board refuses", book_moves_the_board_refuses),
        ("book learning once per game", book_learning_once_per_game),
        ("position learning across runs", position_learning_across_runs),
    ])
