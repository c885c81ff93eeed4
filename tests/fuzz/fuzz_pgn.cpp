// The book maker's PGN reader over the input as a PGN file. Whatever the
// bytes: the reader ends with a consistent board, counts no game twice for
// a move (games of a move at most the games read, points at most two a
// game), names at most one bad move a game, reads the same input the same
// way twice, and the records made from what it read are sorted, weighed as
// the book's format has it and at most the tally's moves.
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "board/board.h"
#include "bookmaker/bookmaker.h"
#include "tests/fuzz/book_records.h"
#include "tests/fuzz/harness.h"

namespace {

constexpr int READ_PLIES = 16;

std::map<std::pair<u64, u16>, std::pair<u32, u32>> read_games(const std::uint8_t* data, std::size_t size,
                                                               BookMakeStats& stats, MoveTally& tally) {
    static FILE* const sink = std::fopen("/dev/null", "w");
    std::vector<std::uint8_t> copy(data, data + size);
    FILE* in = fmemopen(copy.data(), copy.size(), "r");
    FUZZ_CHECK(in != nullptr, "no stream over %zu bytes", size);
    BookMakeOptions options;
    options.messages = sink;
    options.max_ply = READ_PLIES;
    bookmaker_read_pgn_stream(in, "fuzz.pgn", options, tally, stats);
    std::fclose(in);
    std::map<std::pair<u64, u16>, std::pair<u32, u32>> moves;
    for (const TallyEntry& e : tally.slots())
        if (e.used()) moves[{e.position(), e.move}] = {e.weight, e.games};
    return moves;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = [] {
        bookmaker_init();
        return true;
    }();
    (void)ready;
    if (size == 0) return 0;
    BookMakeStats stats;
    MoveTally tally;
    const auto moves = read_games(data, size, stats, tally);

    const std::string fault = fuzz_position_fault(root_position());
    FUZZ_CHECK(fault.empty(), "board left inconsistent: %s", fault.c_str());
    FUZZ_CHECK(stats.moves_skipped <= stats.games_read + stats.games_skipped, "%llu bad moves in %llu games",
               static_cast<unsigned long long>(stats.moves_skipped),
               static_cast<unsigned long long>(stats.games_read + stats.games_skipped));
    u64 played = 0;
    for (const auto& [move, counts] : moves) {
        const auto [weight, games] = counts;
        FUZZ_CHECK(games >= 1 && games <= stats.games_read, "a move of %u games out of %llu read", games,
                   static_cast<unsigned long long>(stats.games_read));
        FUZZ_CHECK(weight <= 2 * games, "weight %u for %u games", weight, games);
        FUZZ_CHECK(move.second != 0 && (move.second >> 6) != (move.second & 63), "no move: %#x", move.second);
        played += games;
    }
    FUZZ_CHECK(played <= stats.games_read * READ_PLIES, "%llu moves from %llu games of %d plies",
               static_cast<unsigned long long>(played), static_cast<unsigned long long>(stats.games_read), READ_PLIES);

    // Nothing of one input is left for the next: the same bytes again read alike.
    BookMakeStats again_stats;
    MoveTally again_tally;
    FUZZ_CHECK(read_games(data, size, again_stats, again_tally) == moves, "a second reading differs");
    FUZZ_CHECK(again_stats.games_read == stats.games_read && again_stats.moves_skipped == stats.moves_skipped,
               "a second reading counts otherwise");

    const std::vector<BookRecord> records = bookmaker_build_records(tally, BookSource::Pgn, 1, stats);
    FUZZ_CHECK(records.size() <= moves.size(), "%zu records from %zu moves", records.size(), moves.size());
    fuzz_check_book_records(records);
    return 0;
}
