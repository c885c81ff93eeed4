// The same games through Debian's polyglot (make-book) and through our PGN
// reader must give the same positions, moves and weights, but where polyglot
// keeps or drops a move by a rule of its own. The games are random walks
// through a Polyglot book (tools/pgnwalk.cpp):
//   tolvan-pgnwalk --games 300 --plies 36 --seed 11 book.bin > walks.pgn
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string>

#include "bookmaker/bookmaker.h"
#include "tests/bookmaker/bookmaker_test.h"

namespace {

constexpr const char* POLYGLOT = "/usr/games/polyglot";
constexpr int MAX_PLY = 20;

std::map<std::pair<u64, u16>, u32> moves_of(const MoveTally& tally) {
    std::map<std::pair<u64, u16>, u32> moves;
    for (const TallyEntry& e : tally.slots())
        if (e.used()) moves[{e.position(), e.move}] = e.weight;
    return moves;
}

TEST(PolyglotOracle, SameGamesSameBook) {
    ASSERT_EQ(access(POLYGLOT, X_OK), 0) << POLYGLOT << " is missing: tools/install-deps.sh book installs it";
    bookmaker_init();
    bookmaker_test::TempDir dir;
    const std::string games = std::string(TOLVAN_FIXTURES) + "/walks.pgn";
    const std::string bin = dir.path("walks.bin");
    const std::string command = "cd '" + dir.path("") + "' && " + POLYGLOT + " make-book -pgn '" + games +
                                "' -bin '" + bin + "' -min-game 1 -max-ply " + std::to_string(MAX_PLY) +
                                " > make-book.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    MoveTally theirs, ours;
    BookMakeStats their_stats, our_stats;
    std::string error;
    ASSERT_TRUE(bookmaker_read_polyglot({bin}, BookMakeOptions{}, theirs, their_stats, &error)) << error;
    BookMakeOptions options;
    options.max_ply = MAX_PLY;
    ASSERT_TRUE(bookmaker_read_pgn({games}, options, ours, our_stats, &error)) << error;
    ASSERT_EQ(our_stats.games_read, 300u);
    ASSERT_EQ(our_stats.moves_skipped, 0u);
    // Every entry of polyglot's book is reached from the start position.
    EXPECT_EQ(their_stats.moves_skipped, 0u);

    const auto their_moves = moves_of(theirs), our_moves = moves_of(ours);
    ASSERT_GT(their_moves.size(), 1000u);
    // Polyglot's own rule: a move whose games gave its side no point (every
    // game it was played in lost) is dropped. We keep it, at weight 0.
    // (Two more of its rules are not met by these games: it counts a move
    // again each time a game repeats it, and these games repeat no position;
    // it halves the counts of every move of a position once one of them has
    // been played 16,384 times, and no move here is played that often.)
    std::size_t dropped = 0;
    for (const auto& [move, weight] : our_moves) {
        const auto theirs_it = their_moves.find(move);
        if (weight == 0) {
            ++dropped;
            EXPECT_EQ(theirs_it, their_moves.end()) << "polyglot kept a move that never scored";
            continue;
        }
        ASSERT_NE(theirs_it, their_moves.end()) << "polyglot lacks a move of weight " << weight;
        EXPECT_EQ(theirs_it->second, weight);
    }
    EXPECT_GT(dropped, 0u);
    EXPECT_EQ(their_moves.size() + dropped, our_moves.size());

    // Where one move weighs most in polyglot's book, it weighs most in ours.
    std::map<u64, std::pair<u16, u32>> their_best;
    std::map<u64, int> their_ties;
    for (const auto& [move, weight] : their_moves) {
        auto [it, fresh] = their_best.try_emplace(move.first, move.second, weight);
        if (!fresh && weight > it->second.second) {
            it->second = {move.second, weight};
            their_ties[move.first] = 0;
        } else if (!fresh && weight == it->second.second) {
            ++their_ties[move.first];
        }
    }
    std::size_t compared = 0;
    for (const auto& [position, best] : their_best) {
        if (their_ties[position] != 0) continue;
        ++compared;
        for (auto it = our_moves.lower_bound({position, 0}); it != our_moves.end() && it->first.first == position;
             ++it) {
            if (it->first.second != best.first) {
                EXPECT_LT(it->second, best.second);
            }
        }
    }
    EXPECT_GT(compared, 1000u);
}

}  // namespace
