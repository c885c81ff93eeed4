// The opening-book file: opened once and read on disk with a binary search,
// never loaded whole; the window of records around a hit is all that is kept.
#include "book/book.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "board/board.h"
#include "board/game.h"
#include "search/settings.h"
#include "platform/console.h"

FILE* BookFile = nullptr;
u32 BookRecordCount = 0;
u32 BookStatus = 0;
BookRecord BookWindow[BOOK_WINDOW_RECORDS];
i32 BookWindowEnd = 0;
char BookPath[BOOK_PATH_SIZE] = "V11Book2.vqz";

namespace {

u32 read_le32(const u8* p) {
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}
u16 read_le16(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
void write_le32(u8* p, u32 v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<u8>(v >> (8 * i));
}
void write_le16(u8* p, u16 v) {
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

// Reads up to count records from file index first into out; returns the
// whole records read (0 after a failed seek).
i32 read_records(i64 first, i32 count, BookRecord* out) {
    u8 bytes[BOOK_WINDOW_RECORDS * BOOK_RECORD_BYTES];
    if (BookFile == nullptr || count <= 0 || first < 0) return 0;
    count = std::min(count, BOOK_WINDOW_RECORDS);
    if (fseeko(BookFile, BOOK_HEADER_BYTES + first * BOOK_RECORD_BYTES, SEEK_SET) != 0) return 0;
    std::size_t got = fread(bytes, BOOK_RECORD_BYTES, static_cast<std::size_t>(count), BookFile);
    for (std::size_t i = 0; i < got; ++i) out[i] = book_decode_record(bytes + i * BOOK_RECORD_BYTES);
    return static_cast<i32>(got);
}

// Whole records after the count, from the file's size; 0 when unknown.
u32 whole_records(FILE* f) {
    if (fseeko(f, 0, SEEK_END) != 0) return 0;
    off_t size = ftello(f);
    if (size < BOOK_HEADER_BYTES) return 0;
    i64 records = (static_cast<i64>(size) - BOOK_HEADER_BYTES) / BOOK_RECORD_BYTES;
    return static_cast<u32>(std::min<i64>(records, INT_MAX));
}

// Score of one candidate with weight w by Book Style; random numbers are
// drawn only when the weight lets the move in.
i32 style_score(u32 style, i32 w, const BookRecord& r, bool learning) {
    const i32 q = w / 4;
    switch (style) {
        case BOOK_STYLE_WILD: {
            if (q < 1) return 0;
            i32 r1 = static_cast<i32>(util_random_next() & 15);
            i32 r2 = static_cast<i32>(util_random_next() & 127);
            return (r1 + w) * (r2 + 1);
        }
        case BOOK_STYLE_WIDE:
            if (q < 2) return 0;
            return static_cast<i32>((util_random_next() & 255) + 1) * w;
        case BOOK_STYLE_TOURNAMENT: {
            if (q < 3) return 0;
            // 2^q with quarter steps between; a won move doubles, a lost one
            // is divided by 1024.
            i32 base = (1 << q) + ((w & 3) * (1 << q)) / 4;
            i32 f = base * 1024;
            if (learning) {
                if (r.info & BOOK_INFO_WON) f = base * 2048;
                if (r.info & BOOK_INFO_LOST) f /= 1024;
            }
            return static_cast<i32>((util_random_next() & 63) + 1) * f;
        }
        default:  // Varied, and the unnamed values 5-7
            if (q < 3) return 0;
            return static_cast<i32>((util_random_next() & 7) + 1) * w;
    }
}

}  // namespace

void book_encode_record(const BookRecord& record, u8 out[BOOK_RECORD_BYTES]) {
    write_le32(out, record.key);
    write_le16(out + 4, record.move);
    write_le16(out + 6, record.info);
}

BookRecord book_decode_record(const u8 in[BOOK_RECORD_BYTES]) {
    return BookRecord{read_le32(in), read_le16(in + 4), read_le16(in + 6)};
}

void book_clear_tables() {
    std::memset(LearnArray, 0, sizeof LearnArray);
    LearnCount = 0;
    std::memset(BookWindow, 0, sizeof BookWindow);
    BookWindowEnd = 0;
}

void book_close() {
    if (BookFile != nullptr) fclose(BookFile);
    BookFile = nullptr;
    BookRecordCount = 0;
    BookWindowEnd = 0;
}

int book_open(const char* path) {
    book_close();
    // Read-write so that book learning can rewrite records in place.
    BookFile = fopen(path, "r+b");
    if (BookFile == nullptr) {
        BookFile = fopen(path, "rb");
        BookStatus |= BookFile != nullptr ? BOOK_STATUS_READ_ONLY : BOOK_STATUS_MISSING;
    }
    if (BookFile != nullptr) {
        u8 count[BOOK_HEADER_BYTES];
        if (fseeko(BookFile, 0, SEEK_SET) == 0 && fread(count, sizeof count, 1, BookFile) == 1) {
            // A damaged count never sends a search past the records that exist.
            BookRecordCount = std::min(read_le32(count), whole_records(BookFile));
            search_set_option_word(OptionFlags | OPTION_OWN_BOOK);
            return 1;
        }
        // Too short to hold a count: no usable book, and the status says so.
        book_close();
        BookStatus = (BookStatus & ~BOOK_STATUS_READ_ONLY) | BOOK_STATUS_MISSING;
    }
    BookRecordCount = 0;
    search_set_option_word(OptionFlags & ~OPTION_OWN_BOOK);
    return 0;
}

int book_select_file(const char* value) {
    std::size_t length = std::strlen(value);
    if (length >= BOOK_PATH_SIZE) return 0;
    std::memcpy(BookPath, value, length + 1);
    BookStatus = 0;
    book_open(BookPath);
    return 1;
}

const char* book_status_text() {
    if (BookStatus & BOOK_STATUS_READ_ONLY) return "READ ONLY BOOK - NO LEARNING";
    if (BookStatus & BOOK_STATUS_MISSING) return "NO BOOK FOUND";
    return "Loaded OK";
}

void book_print_status() {
    uci_print("option name Book Status type string default %s\n", book_status_text());
    uci_print("option name Book Positions type combo default %d var %d\n",
              static_cast<int>(BookRecordCount), static_cast<int>(BookRecordCount));
}

int book_find(u32 key, u32 key_b, Move move, u32* index, BookRecord** record) {
    *record = nullptr;
    *index = 0;
    const i64 n = BookRecordCount;
    if (n <= 0) return 0;

    // Binary search on disk; a record that cannot be read ends it as a miss.
    i64 lo = 0, hi = n, mid = n / 2;
    BookRecord probe;
    for (;;) {
        if (read_records(mid, 1, &probe) != 1) {
            *index = static_cast<u32>(lo);
            return 0;
        }
        if (probe.key == key) break;
        if (probe.key < key) lo = mid + 1;
        else hi = mid - 1;
        mid = (lo + hi) / 2;
        if (lo > hi || mid == n) {
            *index = static_cast<u32>(lo);
            return 0;
        }
    }

    // The window around the hit: the 20 records before it and 19 after.
    const i64 start = std::max<i64>(mid - BOOK_WINDOW_RECORDS / 2, 0);
    BookWindowEnd = read_records(start, static_cast<i32>(std::min<i64>(BOOK_WINDOW_RECORDS, n - start)),
                                 BookWindow);
    i32 at = static_cast<i32>(mid - start);
    if (at >= BookWindowEnd || BookWindow[at].key != key) return 0;  // short read, or file changed
    while (at > 0 && BookWindow[at - 1].key == key) --at;

    if (move == 0) {
        *index = static_cast<u32>(start + at);
        *record = &BookWindow[at];
        return 1;
    }
    const u32 check = book_check_byte(key_b);
    for (; at < BookWindowEnd && BookWindow[at].key == key; ++at) {
        const BookRecord& r = BookWindow[at];
        u16 squares = r.move & BOOK_MOVE_SQUARES;
        if (squares != 0 && book_record_check_byte(r) == check && squares == (move & BOOK_MOVE_SQUARES)) {
            *index = static_cast<u32>(start + at);
            *record = &BookWindow[at];
            return 1;
        }
    }
    return 0;
}

Move book_choose_move(int side, u32 option_word, MoveEntry* first, MoveEntry* end) {
    const u32 style = (option_word & OPTION_BOOK_STYLE_MASK) >> OPTION_BOOK_STYLE_SHIFT;
    if (style == 0 || !(option_word & OPTION_OWN_BOOK) || BookFile == nullptr) return 0;
    Position& pos = root_position();
    // The book stays off 8 plies after the last position it answered.
    if (LastBookPly != -1 && pos.ply > LastBookPly + 8) return 0;

    const u32 key = book_key(pos.key_a, side);
    u32 index;
    BookRecord* hit;
    if (!book_find(key, pos.key_b, 0, &index, &hit)) return 0;
    if (pos.ply > LastBookPly) game_set_last_book_ply(pos.ply);

    const bool learning = (option_word & OPTION_BOOK_LEARNING) != 0;
    const u32 check = book_check_byte(pos.key_b);
    i32 best = 0;
    Move chosen = 0;
    for (i32 at = static_cast<i32>(hit - BookWindow); at < BookWindowEnd && BookWindow[at].key == key; ++at) {
        const BookRecord r = BookWindow[at];
        if (book_record_check_byte(r) != check || first == end) continue;
        const u16 squares = r.move & BOOK_MOVE_SQUARES;
        if (squares == 0) continue;
        MoveEntry* entry = first;
        while (entry != end && (entry->move & BOOK_MOVE_SQUARES) != squares) ++entry;
        if (entry == end) continue;
        // The list comes from the generators, but a book move is trusted
        // only once the board itself accepts it.
        Move m = entry->move;
        if (!movegen_is_pseudo_legal(pos, side, &m)) continue;

        board_make_move(pos, entry->move);
        // After the make the side to move is the other side: its map is own_map.
        const bool illegal = board_king_left_attacked(pos, side);
        if (illegal || game_count_repetitions(pos) > 0) {
            board_unmake_move(pos);
            continue;
        }
        if (pos.opponent_map()[pos.king_square(side ^ 1)].weights != 0) entry->move |= MOVE_CHECK_BIT;

        const i32 w = learning ? (r.info & BOOK_INFO_WEIGHT) : 4 * move_kind(r.move);
        const i32 score = style_score(style, w, r, learning);
        if (score > best) {
            best = score;
            chosen = entry->move;
        }
        board_unmake_move(pos);
    }
    return best != 0 ? chosen : 0;
}
