// The book maker's Polyglot side over the input as a Polyglot book. A file of
// a size no 16-byte entry divides, or with keys out of order, is refused;
// any other is walked from the start position, which the walk leaves as it
// found it, with every entry counted. The walk tells positions apart by both
// keys: the engine's key may remember, beyond Polyglot's, each of the four
// castling rights whose rook was taken on its square, so one Polyglot
// position is walked at most 16 times, and each time takes each entry of its
// key once, as a move or as a move skipped. The records made are sorted and
// weighed as the book's format has it (weight 0 stays 0).
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "board/board.h"
#include "bookmaker/bookmaker.h"
#include "tests/fuzz/book_records.h"
#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        fuzz_enter_temp_folder();
        bookmaker_init();
        return true;
    }();
    (void)ready;
    fuzz_write_file("book.bin", data, size);
    bool sorted = true;
    for (std::size_t at = 16; at + 16 <= size && sorted; at += 16)
        for (int i = 0; i < 8; ++i) {
            if (data[at + i] != data[at - 16 + i]) {
                sorted = data[at + i] > data[at - 16 + i];
                break;
            }
        }
    // The book's keys and the most moves one of them has (a move named twice
    // is one).
    std::map<std::string, std::set<std::string>> moves_of_key;
    for (std::size_t at = 0; at + 16 <= size; at += 16)
        moves_of_key[std::string(data + at, data + at + 8)].insert(std::string(data + at + 8, data + at + 10));
    std::size_t most_moves = 0;
    for (const auto& [key, moves] : moves_of_key) most_moves = std::max(most_moves, moves.size());

    bookmaker_setup(nullptr);
    const u64 start = bookmaker_position_key();
    MoveTally tally;
    BookMakeStats stats;
    std::string error;
    const bool read = bookmaker_read_polyglot({"book.bin"}, BookMakeOptions{}, tally, stats, &error);
    FUZZ_CHECK(read == (size % 16 == 0 && sorted), "%s a book of %zu bytes (%s): %s", read ? "took" : "refused",
               size, sorted ? "sorted" : "out of order", error.c_str());
    if (!read) return 0;
    FUZZ_CHECK(stats.entries_read == size / 16, "%llu entries read of %zu",
               static_cast<unsigned long long>(stats.entries_read), size / 16);
    constexpr u64 ENGINE_KEY_FORMS = 16;
    FUZZ_CHECK(stats.positions_walked <= ENGINE_KEY_FORMS * moves_of_key.size(), "%llu positions walked of %zu keys",
               static_cast<unsigned long long>(stats.positions_walked), moves_of_key.size());
    FUZZ_CHECK(tally.size() + stats.moves_skipped <= stats.positions_walked * most_moves,
               "%zu moves and %llu skipped in %llu positions walked of %zu moves at most",
               tally.size(), static_cast<unsigned long long>(stats.moves_skipped),
               static_cast<unsigned long long>(stats.positions_walked), most_moves);
    FUZZ_CHECK(bookmaker_position_key() == start, "the walk did not come back to the start position");
    const std::string fault = fuzz_position_fault(root_position());
    FUZZ_CHECK(fault.empty(), "board left inconsistent: %s", fault.c_str());

    const std::vector<BookRecord> records = bookmaker_build_records(tally, BookSource::Polyglot, 1, stats);
    fuzz_check_book_records(records);
    return 0;
}
