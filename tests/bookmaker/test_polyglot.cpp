// The Polyglot side of the book maker: the format's published keys, its move
// encoding, and a small book converted and read back through the engine's
// own book lookup.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "board/board.h"
#include "bookmaker/bookmaker.h"
#include "tests/bookmaker/bookmaker_test.h"
#include "tests/common/rng.h"

namespace {

using bookmaker_test::coordinate;
using bookmaker_test::play_line;

// The format's published test positions, each set up from its FEN and
// reached by playing the moves from the start: the key must not depend on
// which way the board got there (castling rights, the en-passant rule).
struct KeyCase {
    const char* fen;
    const char* line;
    u64 key;
};

const KeyCase PUBLISHED_KEYS[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", "", 0x463b96181691fc9cull},
    {"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq e3 0 1", "e2e4", 0x823c9b50fd114196ull},
    {"rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq d6 0 2", "e2e4 d7d5", 0x0756b94461c50fb0ull},
    {"rnbqkbnr/ppp1pppp/8/3pP3/8/8/PPPP1PPP/RNBQKBNR b KQkq - 0 2", "e2e4 d7d5 e4e5", 0x662fafb965db29d4ull},
    // En passant possible: the file counts.
    {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3", "e2e4 d7d5 e4e5 f7f5",
     0x22a48b5a8e47ff78ull},
    {"rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR b kq - 0 3", "e2e4 d7d5 e4e5 f7f5 e1e2",
     0x652a607ca3f242c1ull},
    {"rnbq1bnr/ppp1pkpp/8/3pPp2/8/8/PPPPKPPP/RNBQ1BNR w - - 0 4", "e2e4 d7d5 e4e5 f7f5 e1e2 e8f7",
     0x00fdd303c946bdd9ull},
    {"rnbqkbnr/p1pppppp/8/8/PpP4P/8/1P1PPPP1/RNBQKBNR b KQkq c3 0 3", "h2h4 b7b5 a2a4 b5b4 c2c4",
     0x3c8123ea7b067637ull},
    // The rook that left a1 takes its right with it.
    {"rnbqkbnr/p1pppppp/8/8/P6P/R1p5/1P1PPPP1/1NBQKBNR b Kkq - 0 4", "h2h4 b7b5 a2a4 b5b4 c2c4 b4c3 a1a3",
     0x5c3f9b829b279560ull},
};

class PolyglotTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { bookmaker_init(); }
};

TEST_F(PolyglotTest, PublishedKeysFromFenAndFromPlay) {
    for (const KeyCase& c : PUBLISHED_KEYS) {
        ASSERT_TRUE(bookmaker_setup(c.fen)) << c.fen;
        EXPECT_EQ(polyglot_key(), c.key) << "set up from " << c.fen;
        ASSERT_TRUE(play_line(c.line)) << c.line;
        EXPECT_EQ(polyglot_key(), c.key) << "played " << c.line;
    }
    // A double step that no pawn can take leaves no en-passant file, from
    // FEN or from play (the e3 of the second position above is kept out).
    ASSERT_TRUE(bookmaker_setup("4k3/8/8/8/3p4/8/4P3/4K3 w - - 0 1"));
    ASSERT_TRUE(bookmaker_test::play_moves("e2e4"));
    const u64 taken_possible = polyglot_key();
    ASSERT_TRUE(bookmaker_setup("4k3/8/8/8/3pP3/8/8/4K3 b - e3 0 1"));
    EXPECT_EQ(polyglot_key(), taken_possible);
    ASSERT_TRUE(bookmaker_setup("4k3/8/8/8/4P3/8/8/4K3 b - e3 0 1"));
    const u64 with_square = polyglot_key();
    ASSERT_TRUE(bookmaker_setup("4k3/8/8/8/4P3/8/8/4K3 b - - 0 1"));
    EXPECT_EQ(polyglot_key(), with_square);
}

// The walk finds the positions one move off a book by the key after each
// move, worked out without making it: it must be the key the position after
// the move has, for every move of random games from positions with every
// castling right, en-passant chances and promotions that take rooks.
TEST_F(PolyglotTest, KeyAfterAMoveIsTheKeyOfThePositionAfterIt) {
    const char* const starts[] = {
        nullptr,
        "r3k2r/1P4P1/8/8/8/8/1p4p1/R3K2R w KQkq - 0 1",
        "r3k2r/1P4P1/8/8/8/8/1p4p1/R3K2R b KQkq - 0 1",
        "rnbqkbnr/ppp1p1pp/8/3pPp2/8/8/PPPP1PPP/RNBQKBNR w KQkq f6 0 3",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
        "4k3/8/8/8/1p1p1p1p/8/PPPPPPPP/4K3 w - - 0 1",
    };
    Rng rng{0x5eed};
    long compared = 0;
    for (int game = 0; game < 60; ++game) {
        ASSERT_TRUE(bookmaker_setup(starts[game % std::size(starts)]));
        for (int ply = 0; ply < 40; ++ply) {
            SearchTree& tree = root_tree();
            const int n = movegen_all(tree, static_cast<int>(tree.position.side_to_move), 1, 0);
            const std::vector<MoveEntry> moves(tree.movelist(1), tree.movelist(1) + n);
            const u64 key = polyglot_key();
            std::vector<Move> legal;
            for (const MoveEntry& e : moves) {
                const u64 expected_after = polyglot_key_after(key, e.move);
                if (!bookmaker_play(e.move)) continue;
                legal.push_back(e.move);
                ++compared;
                ASSERT_EQ(expected_after, polyglot_key()) << "after " << coordinate(e.move) << ", game " << game;
                bookmaker_take_back();
            }
            if (legal.empty()) break;
            ASSERT_TRUE(bookmaker_play(legal[rng.below(static_cast<int>(legal.size()))]));
        }
    }
    EXPECT_GT(compared, 50000);
}

TEST_F(PolyglotTest, MoveWords) {
    // Castling is written as the king taking its own rook.
    const char* castling = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    const char* promotion = "1n2k3/P7/8/8/8/8/8/4K3 w - - 0 1";
    struct Case {
        const char* fen;
        u16 word;
        const char* expected;  // coordinate text, "" for no move
    } cases[] = {
        {castling, 4 << 6 | 7, "e1g1"},
        {castling, 4 << 6 | 0, "e1c1"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", 60 << 6 | 63, "e8g8"},
        {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1", 60 << 6 | 56, "e8c8"},
        {castling, 4 << 6 | 5, "e1f1"},
        {promotion, 4 << 12 | 48 << 6 | 56, "a7a8q"},
        {promotion, 1 << 12 | 48 << 6 | 57, "a7b8n"},
        {promotion, 3 << 12 | 48 << 6 | 56, "a7a8r"},
        {promotion, 2 << 12 | 48 << 6 | 56, "a7a8b"},
        {promotion, 48 << 6 | 56, ""},             // no piece named
        {promotion, 5 << 12 | 48 << 6 | 56, ""},   // no such piece
        {castling, 4 << 12 | 4 << 6 | 5, ""},      // a king does not promote
        {castling, 20 << 6 | 28, ""},              // an empty square moves
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(bookmaker_setup(c.fen));
        const Move m = polyglot_move(c.word);
        EXPECT_EQ(m == 0 ? std::string() : coordinate(m), c.expected) << c.fen << " word " << c.word;
    }
}

// A small Polyglot book: the start position with three moves (one of them
// not legal there), a castling move, an en-passant capture and a promotion
// at the ends of their lines, and a position nothing reaches.
TEST_F(PolyglotTest, SmallBookConvertedAndReadByTheEngine) {
    bookmaker_test::TempDir dir;
    struct Line {
        const char* moves;
        u16 weight;  // of the last move
    };
    const Line lines[] = {
        {"e2e4", 10},
        {"d2d4", 4},
        {"e2e5", 9},  // no move
        {"e2e4 e7e5", 1},
        {"e2e4 e7e5 g1f3", 1},
        {"e2e4 e7e5 g1f3 b8c6", 1},
        {"e2e4 e7e5 g1f3 b8c6 f1c4", 1},
        {"e2e4 e7e5 g1f3 b8c6 f1c4 f8c5", 1},
        {"e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 e1h1", 7},  // O-O
        {"d2d4 d7d5", 3},
        {"d2d4 d7d5 e2e4", 3},
        {"d2d4 d7d5 e2e4 d5e4", 3},
        {"d2d4 d7d5 e2e4 d5e4 d4d5", 3},
        {"d2d4 d7d5 e2e4 d5e4 d4d5 e7e5", 3},
        {"d2d4 d7d5 e2e4 d5e4 d4d5 e7e5 d5e6", 0},  // en passant, weight 0
    };
    std::vector<PolyglotEntry> entries;
    for (const Line& l : lines) {
        PolyglotEntry e;
        ASSERT_TRUE(bookmaker_test::last_move_entry(l.moves, l.weight, &e)) << l.moves;
        entries.push_back(e);
    }
    // A line to a promotion whose first move the book leaves out (as
    // make-book drops a move that never scored): the position after it is in
    // the book, so the walk finds it through the legal moves of the start.
    const std::string promotion_line = "h2h4 g7g5 h4g5 h7h6 g5h6 f8g7 h6g7 g8f6 g7h8q";
    const std::string before_promotion = "h2h4 g7g5 h4g5 h7h6 g5h6 f8g7 h6g7 g8f6";
    for (std::size_t end = promotion_line.find(' '); end != std::string::npos;
         end = promotion_line.find(' ', end + 1)) {
        const std::size_t next = promotion_line.find(' ', end + 1);
        PolyglotEntry e;
        ASSERT_TRUE(bookmaker_test::last_move_entry(promotion_line.substr(0, next), 2, &e));
        entries.push_back(e);
    }
    // A position nothing reaches.
    entries.push_back(PolyglotEntry{0x0123456789abcdefull, 12 << 6 | 28, 5});
    const std::string book = dir.path("small.bin");
    bookmaker_test::write_polyglot(book, entries);

    MoveTally tally;
    BookMakeStats stats;
    BookMakeOptions options;
    std::string error;
    ASSERT_TRUE(bookmaker_read_polyglot({book}, options, tally, stats, &error)) << error;
    EXPECT_EQ(stats.entries_read, entries.size());
    EXPECT_EQ(stats.moves_skipped, 1u);  // e2e5
    const std::vector<BookRecord> records = bookmaker_build_records(tally, BookSource::Polyglot, 1, stats);
    const std::string out = dir.path("book.vqz");
    ASSERT_TRUE(bookmaker_write_book(out, records, &error)) << error;

    // Every move of a reached line, found by the engine's lookup with its v:
    // 10 and 4 at the start are 7 and 6 (4 is at most half of 10), every
    // only move of a position 7, the move of weight 0 stays 0.
    struct Found {
        const char* line;
        const char* move;
        int v;
    } found[] = {
        {"", "e2e4", 7},
        {"", "d2d4", 6},
        {"e2e4", "e7e5", 7},
        {"e2e4 e7e5 g1f3 b8c6 f1c4 f8c5", "e1g1", 7},
        {"d2d4 d7d5 e2e4 d5e4 d4d5 e7e5", "d5e6", 0},
        {before_promotion.c_str(), "g7h8q", 7},
    };
    ASSERT_EQ(book_open(out.c_str()), 1);
    EXPECT_EQ(BookRecordCount, 22u);  // every entry but e2e5 and the one nothing reaches
    for (const Found& f : found) {
        ASSERT_TRUE(play_line(f.line));
        const Move m = bookmaker_read_move(f.move);
        ASSERT_NE(m, 0) << f.move;
        const Position& pos = root_position();
        u32 index = 0;
        BookRecord* r = nullptr;
        ASSERT_EQ(book_find(book_key(pos.key_a, static_cast<int>(pos.side_to_move)), pos.key_b, m, &index, &r), 1)
            << f.line << " " << f.move;
        EXPECT_EQ(r->move >> 12 & 7, f.v) << f.line << " " << f.move;
        EXPECT_EQ(r->info & BOOK_INFO_WEIGHT, std::min(4 * f.v, 31)) << f.line << " " << f.move;
        EXPECT_EQ(r->info & (BOOK_INFO_WON | BOOK_INFO_LOST), 0);
    }
    book_close();

    // --max-ply 8 stops the walk one ply before the promotion. Two moves off
    // the book in a row are not followed: without g7g5 nothing of the line
    // after it is reached.
    struct Walk {
        int max_ply;
        bool without_g5;
        bool promotion_found;
    } walks[] = {{9, false, true}, {8, false, false}, {0, true, false}};
    for (const Walk& w : walks) {
        std::vector<PolyglotEntry> some = entries;
        PolyglotEntry g5;
        ASSERT_TRUE(bookmaker_test::last_move_entry("h2h4 g7g5", 2, &g5));
        if (w.without_g5)
            std::erase_if(some, [&](const auto& e) { return e.key == g5.key && e.move == g5.move; });
        bookmaker_test::write_polyglot(book, some);
        MoveTally t;
        BookMakeStats s;
        options.max_ply = w.max_ply;
        ASSERT_TRUE(bookmaker_read_polyglot({book}, options, t, s, &error)) << error;
        ASSERT_TRUE(play_line(before_promotion));
        EXPECT_EQ(t.find(bookmaker_position_key(), move_squares(bookmaker_read_move("g7h8q"))) != nullptr,
                  w.promotion_found)
            << "max ply " << w.max_ply << (w.without_g5 ? ", without g7g5" : "");
    }
}

// The engine's key remembers a castling right whose rook was taken on its
// square before the king moved: one Polyglot position reached both ways is
// two of the engine's, and the book must answer in both.
TEST_F(PolyglotTest, OnePositionUnderTwoEngineKeys) {
    const std::string taken_first =
        "g1f3 g8f6 g2g3 g7g6 b2b4 f8g7 c1b2 c7c6 f1g2 a7a5 a2a3 a5b4 a3b4 a8a1 b2a1 d8b6 c2c3 e8g8 e1g1 d7d5";
    const std::string castled_first =
        "g1f3 g8f6 g2g3 g7g6 b2b4 f8g7 c1b2 e8g8 f1g2 c7c6 e1g1 a7a5 a2a3 a5b4 a3b4 a8a1 b2a1 d8b6 c2c3 d7d5";
    std::vector<PolyglotEntry> entries;
    ASSERT_TRUE(bookmaker_test::line_entries(taken_first + " d2d3", 1, &entries));
    ASSERT_TRUE(bookmaker_test::line_entries(castled_first, 1, &entries));
    ASSERT_TRUE(play_line(taken_first));
    const u64 polyglot = polyglot_key(), engine_taken_first = bookmaker_position_key();
    ASSERT_TRUE(play_line(castled_first));
    ASSERT_EQ(polyglot_key(), polyglot);
    const u64 engine_castled_first = bookmaker_position_key();
    ASSERT_NE(engine_taken_first, engine_castled_first) << "the engine's keys no longer part the two";

    bookmaker_test::TempDir dir;
    bookmaker_test::write_polyglot(dir.path("two.bin"), entries);
    MoveTally tally;
    BookMakeStats stats;
    std::string error;
    ASSERT_TRUE(bookmaker_read_polyglot({dir.path("two.bin")}, BookMakeOptions{}, tally, stats, &error)) << error;
    const u16 d3 = make_move(11, 19);
    EXPECT_NE(tally.find(engine_taken_first, d3), nullptr);
    EXPECT_NE(tally.find(engine_castled_first, d3), nullptr);
}

// Two books merge: the same position and move add their weights.
TEST_F(PolyglotTest, BooksMergeByAddingWeights) {
    bookmaker_test::TempDir dir;
    PolyglotEntry e4, d4;
    ASSERT_TRUE(bookmaker_test::last_move_entry("e2e4", 3, &e4));
    ASSERT_TRUE(bookmaker_test::last_move_entry("d2d4", 5, &d4));
    bookmaker_test::write_polyglot(dir.path("a.bin"), {e4, d4});
    bookmaker_test::write_polyglot(dir.path("b.bin"), {e4});
    MoveTally tally;
    BookMakeStats stats;
    std::string error;
    ASSERT_TRUE(bookmaker_read_polyglot({dir.path("a.bin"), dir.path("b.bin")}, BookMakeOptions{}, tally, stats,
                                        &error));
    ASSERT_TRUE(bookmaker_setup(nullptr));
    EXPECT_EQ(tally.find(bookmaker_position_key(), move_squares(bookmaker_read_move("e4")))->weight, 6u);
    EXPECT_EQ(tally.find(bookmaker_position_key(), move_squares(bookmaker_read_move("d4")))->weight, 5u);
}

}  // namespace
