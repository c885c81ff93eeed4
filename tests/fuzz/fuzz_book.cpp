// The opening book reader over a book given as the input bytes: the file is
// opened, a game is walked by the book's own choices from the start position
// under every Book Style, records named in the file are looked up directly,
// and book learning ends the game. Every record the reader hands out must be
// the file's record at the index it names, within the records the file holds;
// a sorted book finds every key it holds; a chosen move is legal and repeats
// nothing, and choosing leaves the board as it was; learning rewrites only
// the learned weight and the won and lost flags of records, in place.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "board/board.h"
#include "board/game.h"
#include "book/book.h"
#include "search/search.h"
#include "search/settings.h"
#include "tests/common/test_moves.h"
#include "tests/fuzz/harness.h"
#include "uci/options.h"

namespace {

constexpr const char* BOOK_NAME = "book.bin";
// Book moves walked at most, then plies of play scored as searched.
constexpr int WALK_PLIES = 12;
constexpr int SCORED_PLIES = 8;
// Records looked up directly, spread over the file.
constexpr int PROBES = 16;

bool Trace = false;

BookRecord file_record(const std::uint8_t* data, u32 index) {
    return book_decode_record(data + BOOK_HEADER_BYTES + static_cast<std::size_t>(index) * BOOK_RECORD_BYTES);
}

bool same_record(const BookRecord& a, const BookRecord& b) {
    return a.key == b.key && a.move == b.move && a.info == b.info;
}

// What book_find promises about a hit.
void check_hit(const std::uint8_t* data, u32 key, u32 index, const BookRecord* record) {
    FUZZ_CHECK(record != nullptr, "a hit without a record");
    FUZZ_CHECK(index < BookRecordCount, "record index %u beyond the %u records", index, BookRecordCount);
    FUZZ_CHECK(record >= BookWindow && record < BookWindow + BookWindowEnd && BookWindowEnd <= BOOK_WINDOW_RECORDS,
               "record outside the window");
    FUZZ_CHECK(record->key == key, "record key %#x for key %#x", record->key, key);
    FUZZ_CHECK(same_record(*record, file_record(data, index)), "record %u is not the file's", index);
}

void probe_records(const std::uint8_t* data) {
    const u32 n = BookRecordCount;
    if (n == 0) return;
    bool sorted = true;
    for (u32 i = 1; i < n && sorted; ++i) sorted = file_record(data, i - 1).key <= file_record(data, i).key;
    for (int j = 0; j < PROBES; ++j) {
        const u32 i = static_cast<u32>(static_cast<u64>(n) * static_cast<u64>(j) / PROBES);
        if (j > 0 && i == static_cast<u32>(static_cast<u64>(n) * static_cast<u64>(j - 1) / PROBES)) continue;
        const BookRecord r = file_record(data, i);
        u32 index = 0;
        BookRecord* hit = nullptr;
        const int found = book_find(r.key, 0, 0, &index, &hit);
        FUZZ_CHECK(found == 1 || !sorted, "sorted book misses key %#x of record %u", r.key, i);
        if (found) check_hit(data, r.key, index, hit);
        // The record itself by its move and check byte, when the key has few
        // enough records for the window to hold them all.
        if (!sorted || (r.move & BOOK_MOVE_SQUARES) == 0) continue;
        u32 first = i, last = i;
        while (first > 0 && file_record(data, first - 1).key == r.key) --first;
        while (last + 1 < n && file_record(data, last + 1).key == r.key) ++last;
        const u32 key_b = book_record_check_byte(r) << 8;
        const int by_move = book_find(r.key, key_b, r.move & BOOK_MOVE_SQUARES, &index, &hit);
        FUZZ_CHECK(by_move == 1 || last - first >= BOOK_WINDOW_RECORDS / 2, "record %u not found by its move", i);
        if (by_move) {
            check_hit(data, r.key, index, hit);
            FUZZ_CHECK((hit->move & BOOK_MOVE_SQUARES) == (r.move & BOOK_MOVE_SQUARES) &&
                           book_record_check_byte(*hit) == book_record_check_byte(r),
                       "record %u found by its move is another", i);
        }
    }
}

// Plays the move as a game move scored by the engine, as the search does.
void play(int side, Move m, u16 flags, i32 score) {
    FUZZ_CHECK(game_play_move(side, m) == 1, "legal move refused");
    game_record_set(GamePly, 0, flags, score, 1);
    SideToMove ^= 1;
}

// The book's moves from the start position, then scored play.
void walk(const std::uint8_t* data, std::size_t size) {
    Position& pos = root_position();
    std::vector<Move> legal;
    // Every Book Style (and the values above Tournament), learned weights on
    // and off, at every ply; the input's last byte picks whose choice is played.
    const int pick = size > 0 ? data[size - 1] % 14 : 0;
    for (int ply = 0; ply < WALK_PLIES; ++ply) {
        const int side = static_cast<int>(SideToMove);
        SearchTree& tree = root_tree();
        const int listed = movegen_all(tree, side, 1, 0);
        MoveEntry* list = tree.movelist(1);
        const u32 key_a = pos.key_a, key_b = pos.key_b;
        Move play_this = 0;
        legal.clear();
        for (int k = 0; k < 14; ++k) {
            const u32 style = 1 + static_cast<u32>(k) % 7;
            u32 word = (OPTION_DEFAULTS & ~OPTION_BOOK_STYLE_MASK) | OPTION_OWN_BOOK | style << OPTION_BOOK_STYLE_SHIFT;
            if (k >= 7) word &= ~OPTION_BOOK_LEARNING;
            // The choice marks the list's moves that give check: a fresh list.
            for (int i = 0; i < listed; ++i) list[i].move &= static_cast<Move>(~MOVE_CHECK_BIT);
            const Move chosen = book_choose_move(side, word, list, list + listed);
            FUZZ_CHECK(pos.key_a == key_a && pos.key_b == key_b && side == static_cast<int>(pos.side_to_move),
                       "choosing changed the position");
            if (chosen == 0) continue;
            if (legal.empty())
                for (Move l : test_legal_moves(pos)) legal.push_back(static_cast<Move>(l & ~MOVE_CHECK_BIT));
            FUZZ_CHECK(std::find(legal.begin(), legal.end(), static_cast<Move>(chosen & ~MOVE_CHECK_BIT)) != legal.end(),
                       "book move %s is not legal", move_to_text(chosen, TEXT_COORDINATE | TEXT_NO_FILL));
            if (play_this == 0 || k == pick) play_this = chosen;
        }
        if (Trace)
            std::fprintf(stderr, "ply %d key %#x check %#x: %s\n", ply, book_key(key_a, side), book_check_byte(key_b),
                         play_this ? move_to_text(play_this, TEXT_COORDINATE | TEXT_NO_FILL) : "none");
        if (play_this == 0) break;
        play(side, play_this, GAME_FLAG_SEARCHED | GAME_FLAG_BOOK, 0);
        FUZZ_CHECK(game_count_repetitions(pos) == 0, "book move repeats a position");
    }
    // Play after the book, scored from the input's bytes, for the judging;
    // the engine's own generator is checked by the other targets.
    for (int ply = 0; ply < SCORED_PLIES; ++ply) {
        const int side = static_cast<int>(SideToMove);
        SearchTree& tree = root_tree();
        const int listed = movegen_all(tree, side, 1, 0);
        legal.clear();
        for (int i = 0; i < listed; ++i) {
            const Move m = tree.movelist(1)[i].move;
            board_make_move(pos, m);
            if (pos.own_map()[pos.king_square(side)].weights == 0) legal.push_back(m);
            board_unmake_move(pos);
        }
        if (legal.empty()) break;
        const std::uint8_t byte = size > 0 ? data[static_cast<std::size_t>(ply) % size] : 0;
        const i32 score = (static_cast<i32>(byte) - 128) * 4;
        play(side, legal[byte % legal.size()], GAME_FLAG_SEARCHED, score);
    }
}

// Learning may change a record's learned weight (within 12..31) and its won
// and lost flags; nothing else, and never the file's length.
void check_learning(const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(BOOK_NAME, "rb");
    FUZZ_CHECK(f != nullptr, "book file gone");
    std::vector<std::uint8_t> now(size + 1);
    const std::size_t got = std::fread(now.data(), 1, now.size(), f);
    std::fclose(f);
    FUZZ_CHECK(got == size, "book file was %zu bytes, now %zu", size, got);
    FUZZ_CHECK(size < BOOK_HEADER_BYTES || std::memcmp(now.data(), data, BOOK_HEADER_BYTES) == 0, "count rewritten");
    for (std::size_t at = 0; at + BOOK_RECORD_BYTES <= size - std::min<std::size_t>(size, BOOK_HEADER_BYTES); at += BOOK_RECORD_BYTES) {
        const std::size_t offset = BOOK_HEADER_BYTES + at;
        if (std::memcmp(now.data() + offset, data + offset, BOOK_RECORD_BYTES) == 0) continue;
        const BookRecord was = book_decode_record(data + offset), is = book_decode_record(now.data() + offset);
        const u16 kept = static_cast<u16>(~(BOOK_INFO_WEIGHT | BOOK_INFO_LOST | BOOK_INFO_WON));
        FUZZ_CHECK(at / BOOK_RECORD_BYTES < BookRecordCount, "record %zu beyond the count rewritten",
                   at / BOOK_RECORD_BYTES);
        FUZZ_CHECK(was.key == is.key && was.move == is.move && (was.info & kept) == (is.info & kept),
                   "learning changed more than the weight and flags of the record at %zu", offset);
        const int weight = is.info & BOOK_INFO_WEIGHT;
        FUZZ_CHECK(weight >= 12 && weight <= 31, "learned weight %d", weight);
    }
    // A byte after the last whole record stays as it was too.
    FUZZ_CHECK(std::memcmp(now.data(), data, size) == 0 ||
                   size < BOOK_HEADER_BYTES || (size - BOOK_HEADER_BYTES) % BOOK_RECORD_BYTES == 0 ||
                   std::memcmp(now.data() + size - (size - BOOK_HEADER_BYTES) % BOOK_RECORD_BYTES,
                               data + size - (size - BOOK_HEADER_BYTES) % BOOK_RECORD_BYTES,
                               (size - BOOK_HEADER_BYTES) % BOOK_RECORD_BYTES) == 0,
               "bytes after the last record rewritten");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_enter_temp_folder();
    fuzz_engine_init(0);
    Trace = std::getenv("TOLVAN_FUZZ_TRACE") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_write_file(BOOK_NAME, data, size);
    BookStatus = 0;
    const int opened = book_open(BOOK_NAME);
    const u32 whole = size >= BOOK_HEADER_BYTES ? static_cast<u32>((size - BOOK_HEADER_BYTES) / BOOK_RECORD_BYTES) : 0;
    const u32 count = size >= BOOK_HEADER_BYTES ? static_cast<u32>(data[0] | data[1] << 8 | data[2] << 16) |
                                                      static_cast<u32>(data[3]) << 24
                                                : 0;
    FUZZ_CHECK(opened == (size >= BOOK_HEADER_BYTES ? 1 : 0), "book of %zu bytes opened: %d", size, opened);
    FUZZ_CHECK(BookRecordCount == std::min(count, whole), "%u records for a count of %u and %u whole records",
               BookRecordCount, count, whole);
    if (opened) {
        probe_records(data);
        game_new_startpos();
        game_set_last_book_ply(-1);
        util_random_seed(0x5eed);
        StrengthNodeRate = 0;
        search_settings_reset();
        search_settings_set_flags(OPTION_DEFAULTS | OPTION_OWN_BOOK);
        walk(data, size);
        const int result = size > 4 ? data[4] % 4 : 0;
        book_learn_game(size > 5 ? data[5] & 1 : 0, result);
        check_learning(data, size);
    }
    book_close();
    return 0;
}
