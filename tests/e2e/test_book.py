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
        (START_BOOK_KEY, move_word(11, 27, 2), START_CHECK << 8 | 12),  # d2d4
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


def damaged_learning_files(binary):
    # Read at start-up into the table; nothing new is learned, so the file
    # is left exactly as it was.
    magic = struct.pack("<I", 0x4A85F354)
    record = struct.pack("<IIHhHH", 0xDA579D00, 0xBD170E80, move_word(12, 28, 0), 40, 70, 0x8000 | 5 << 8 | 0xC0)
    for what, data in [("truncated record", magic + record + record[:9]),
                       ("wrong magic", b"\x01\x02\x03\x04" + record),
                       ("garbage", bytes((i * 91 + 7) & 255 for i in range(5000))),
                       ("empty", b"")]:
        name = learn_name(binary)
        e = Engine(binary, files={name: data})
        try:
            e.handshake()
            e.send("setoption name Hash value 2")
            e.send("setoption name Position Learning value false")
            e.send("setoption name Position Learning value true")
            e.isready()
            assert e.quit() == 0, what
            assert e.file(name) == data, what
        finally:
            e.cleanup()


if __name__ == "__main__":
    run_scenarios([
        ("book status and the Book File option", book_status_and_file_option),
        ("damaged books", damaged_books),
        ("damaged learning files", damaged_learning_files),
    ])
