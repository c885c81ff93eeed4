// Worked cases of the generators and the move tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/board.h"
#include "tests/common/board_check.h"

namespace {

Move mv(const char* text) {
    auto sq = [](const char* s) { return make_square(s[0] - 'a', s[1] - '1'); };
    return make_move(sq(text), sq(text + 2));
}

std::vector<std::string> generated(int count) {
    std::vector<std::string> out;
    const MoveEntry* list = root_tree().movelist(1);
    for (int i = 0; i < count; ++i) out.push_back(move_to_text(list[i].move, TEXT_COORDINATE | TEXT_NO_FILL));
    std::sort(out.begin(), out.end());
    return out;
}

bool contains(const std::vector<std::string>& v, const char* s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

int side_to_move() { return static_cast<int>(root_position().side_to_move); }

TEST(MovegenAll, StartPositionHasTwentyMovesAndNoCapture) {
    ASSERT_EQ(1, setup_fen("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"));
    int n = movegen_all(root_tree(), WHITE, 1, 0);
    EXPECT_EQ(n, 20);
    EXPECT_EQ(root_tree().movelist_index[2] - root_tree().movelist_index[1], 20);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(move_kind(root_tree().movelist(1)[i].move), MOVE_QUIET);
    }
}

TEST(MovegenAll, UnderPromotionsNeedRoomAndFlagsZero) {
    struct Case {
        const char* fen;
        int flags;
        std::vector<const char*> present, absent;
    };
    const Case cases[] = {
        // Two knights: a third may still come.
        {"7k/1P6/8/8/8/8/N7/K6N w - - 0 1", 0, {"b7b8q", "b7b8n", "b7b8r", "b7b8b"}, {}},
        // Three knights: no knight promotion.
        {"7k/1P6/8/8/8/8/NN6/K6N w - - 0 1", 0, {"b7b8q", "b7b8r", "b7b8b"}, {"b7b8n"}},
        // Non-zero flags: no rook or bishop promotions at all.
        {"7k/1P6/8/8/8/8/8/K7 w - - 0 1", 2, {"b7b8q", "b7b8n"}, {"b7b8r", "b7b8b"}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(1, setup_fen(c.fen)) << c.fen;
        auto moves = generated(movegen_all(root_tree(), WHITE, 1, c.flags));
        for (const char* m : c.present) {
            EXPECT_TRUE(contains(moves, m)) << c.fen << " " << m;
        }
        for (const char* m : c.absent) {
            EXPECT_FALSE(contains(moves, m)) << c.fen << " " << m;
        }
    }
}

TEST(MovegenAll, KingNeverTakesDefendedPieceOrStepsIntoAttack) {
    // The rook d2 attacks d1 and e2; the bishop e3 defends it in the second case.
    ASSERT_EQ(1, setup_fen("4k3/8/8/8/8/8/3r4/4K3 w - - 0 1"));
    auto moves = generated(movegen_all(root_tree(), WHITE, 1, 0));
    EXPECT_TRUE(contains(moves, "e1d2"));
    EXPECT_FALSE(contains(moves, "e1e2"));
    EXPECT_FALSE(contains(moves, "e1d1"));
    ASSERT_EQ(1, setup_fen("4k3/8/8/8/8/4b3/3r4/4K3 w - - 0 1"));
    moves = generated(movegen_all(root_tree(), WHITE, 1, 0));
    EXPECT_FALSE(contains(moves, "e1d2"));
    EXPECT_FALSE(contains(moves, "e1f2"));
}

TEST(MovegenAll, StandardCastlingOnlyFromTheKingsStartSquare) {
    // Rights granted to a king off e1 give no castling move.
    ASSERT_EQ(1, setup_fen("4k3/8/8/8/8/8/8/R4K1R w KQ - 0 1"));
    auto moves = generated(movegen_all(root_tree(), WHITE, 1, 0));
    EXPECT_FALSE(contains(moves, "f1h1"));
    EXPECT_FALSE(contains(moves, "f1d1"));
    ASSERT_EQ(1, setup_fen("4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1"));
    moves = generated(movegen_all(root_tree(), WHITE, 1, 0));
    EXPECT_TRUE(contains(moves, "e1g1"));
    EXPECT_TRUE(contains(moves, "e1c1"));
}

TEST(MovegenEvasions, KingLinesAndDoubleCheck) {
    struct Case {
        const char* fen;
        std::vector<const char*> present, absent;
        bool double_check;
    };
    const Case cases[] = {
        // Rook check along the rank: stepping away along it (d1) is not generated.
        {"4k3/8/8/8/8/8/8/3K3r w - - 0 1", {"d1c2", "d1d2", "d1e2"}, {"d1c1", "d1e1"}, false},
        // The king takes an undefended checker next to it, not a defended one.
        {"4k3/8/8/8/8/8/3q4/3K4 w - - 0 1", {"d1d2"}, {}, false},
        {"4k3/8/8/8/5b2/8/3q4/3K4 w - - 0 1", {}, {"d1d2"}, false},
        // Double check (rook e8, knight f3): king moves only, no block or capture.
        {"k3r3/8/8/8/8/5n2/3B4/4K1R1 w - - 0 1", {"e1d1", "e1f1", "e1f2"}, {"e1e2", "d2e3"}, true},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(1, setup_fen(c.fen)) << c.fen;
        u32 info = 0;
        auto moves = generated(movegen_evasions(root_tree(), WHITE, 1, 0, &info));
        for (const char* m : c.present) {
            EXPECT_TRUE(contains(moves, m)) << c.fen << " " << m;
        }
        for (const char* m : c.absent) {
            EXPECT_FALSE(contains(moves, m)) << c.fen << " " << m;
        }
        EXPECT_EQ((info & EVASION_DOUBLE_CHECK) != 0, c.double_check) << c.fen;
        if (c.double_check)
            for (const std::string& m : moves) {
                EXPECT_EQ(m.substr(0, 2), "e1") << c.fen;
            }
    }
}

TEST(MovegenIsPseudoLegal, CompletesKindsAndRejectsWhatCannotBePlayed) {
    struct Case {
        const char* fen;
        Move given;
        int result;
        Move expected;
    };
    auto k = [](Move m, int kind) { return static_cast<Move>(m | (kind << 12)); };
    const char* promo = "2r3k1/1P6/8/3Pp3/8/8/8/R3K2R w KQ e6 0 1";
    const char* standard = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1";
    const char* c960 = "1r2k1r1/pppppppp/8/8/8/8/8/1R2K1R1 w GBgb - 0 1";
    const Case cases[] = {
        {promo, mv("b7b8"), 1, k(mv("b7b8"), MOVE_PROMOTE_QUEEN)},
        {promo, k(mv("b7b8"), MOVE_PROMOTE_KNIGHT), 1, k(mv("b7b8"), MOVE_PROMOTE_KNIGHT)},
        {promo, mv("b7c8"), 1, k(mv("b7c8"), MOVE_PROMOTE_QUEEN)},  // no capture bit
        {promo, mv("d5e6"), 1, k(mv("d5e6"), MOVE_EN_PASSANT)},
        {promo, mv("d5d6"), 1, mv("d5d6")},
        {promo, static_cast<Move>(mv("d5d6") | MOVE_CHECK_BIT), 1, static_cast<Move>(mv("d5d6") | MOVE_CHECK_BIT)},
        {promo, k(mv("d5d6"), MOVE_CAPTURE), 1, mv("d5d6")},       // wrong kind bits are dropped
        {promo, k(mv("d5d6"), MOVE_PROMOTE_QUEEN), 0, 0},          // no promotion short of the last rank
        {promo, k(mv("a1a7"), MOVE_PROMOTE_QUEEN), 0, 0},          // only pawns promote
        {promo, k(mv("a1a7"), MOVE_CASTLE), 1, mv("a1a7")},
        {promo, mv("d5c6"), 0, 0},                                 // empty diagonal, not en passant
        {promo, mv("d5d4"), 0, 0},                                 // backwards
        {promo, mv("a1b2"), 0, 0},
        {promo, mv("g8h8"), 0, 0},                                 // not the side to move
        {standard, mv("e1g1"), 1, k(mv("e1g1"), MOVE_CASTLE)},
        {standard, mv("e1c1"), 1, k(mv("e1c1"), MOVE_CASTLE)},
        {standard, mv("e1b1"), 0, 0},
        {standard, mv("e1h1"), 0, 0},
        {"r3k2r/8/8/8/8/8/8/R3K2R w Kkq - 0 1", mv("e1c1"), 0, 0},  // right gone
        {"r3k2r/8/8/8/8/8/5r2/R3K2R w KQkq - 0 1", mv("e1g1"), 0, 0},  // f1 attacked
        // Rights granted to a king on f1: no standard castling either way.
        {"4k3/8/8/8/8/8/8/R4K1R w KQ - 0 1", mv("f1h1"), 0, 0},
        {"4k3/8/8/8/8/8/8/R4K1R w KQ - 0 1", mv("f1d1"), 0, 0},
        {c960, mv("e1g1"), 1, k(mv("e1g1"), MOVE_CASTLE)},
        {c960, mv("e1b1"), 1, k(mv("e1b1"), MOVE_CASTLE)},
        {c960, mv("e1c1"), 0, 0},                                  // the standard form is no castling here
        {c960, mv("g1f1"), 1, mv("g1f1")},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(1, setup_fen(c.fen)) << c.fen;
        Move m = c.given;
        EXPECT_EQ(movegen_is_pseudo_legal(root_position(), side_to_move(), &m), c.result)
            << c.fen << " " << move_to_text(c.given, TEXT_COORDINATE);
        if (c.result) {
            EXPECT_EQ(m, c.expected) << c.fen << " " << move_to_text(c.given, TEXT_COORDINATE);
        }
    }
}

TEST(MovegenIsPseudoLegal, Chess960CastlingOnlyOntoTheCastlingRookAndNotInCheck) {
    // King d1, castling rooks b1 and f1; the rook a1 is no castling rook.
    struct Case {
        const char* fen;
        const char* move;
        int result;
    };
    const Case cases[] = {
        {"3k4/8/8/8/8/8/8/RR1K1R2 w FB - 0 1", "d1a1", 0},
        {"3k4/8/8/8/8/8/8/RR1K1R2 w FB - 0 1", "d1b1", 1},
        {"3k4/8/8/8/8/8/8/RR1K1R2 w FB - 0 1", "d1f1", 1},
        {"3k4/8/8/3r4/8/8/8/RR1K1R2 w FB - 0 1", "d1b1", 0},
        {"3k4/8/8/3r4/8/8/8/RR1K1R2 w FB - 0 1", "d1f1", 0},
        // The f1 rook has moved (no right): no castling onto it.
        {"3k4/8/8/8/8/8/8/RR1K1R2 w B - 0 1", "d1f1", 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(1, setup_fen(c.fen)) << c.fen;
        Move m = mv(c.move);
        EXPECT_EQ(movegen_is_pseudo_legal(root_position(), WHITE, &m), c.result) << c.fen << " " << c.move;
        if (c.result) {
            EXPECT_EQ(move_kind(m), MOVE_CASTLE);
        }
    }
}

TEST(MovegenGivesCheck, Descriptors) {
    struct Case {
        const char* fen;
        const char* move;
        int kind;
        int expected;
    };
    const Case cases[] = {
        // A rook moving along the king's file without capturing: 0.
        {"4k3/4p3/8/8/8/8/8/K3R3 w - - 0 1", "e1e4", MOVE_QUIET, 0},
        // direction (checker to king) * 8 + type: h8 to e8 is -1 (2), e1 to e8 +8 (1).
        {"4k3/8/8/8/8/8/8/K6R w - - 0 1", "h1h8", MOVE_QUIET, 2 * 8 + ROOK},
        {"4k3/8/8/8/8/8/8/K2R4 w - - 0 1", "d1e1", MOVE_QUIET, 1 * 8 + ROOK},
        // Knight f6 to e8 is a jump of +15 (direction 11).
        {"4k3/8/8/8/8/8/8/K5N1 w - - 0 1", "g1f3", MOVE_QUIET, 0},
        {"4k3/8/8/8/6N1/8/8/K7 w - - 0 1", "g4f6", MOVE_QUIET, 11 * 8 + KNIGHT},
        // Pawn check.
        {"4k3/8/8/3P4/8/8/8/K7 w - - 0 1", "d5d6", MOVE_QUIET, 0},
        {"4k3/8/3P4/8/8/8/8/K7 w - - 0 1", "d6d7", MOVE_QUIET, 1},
        // Discovered check by the bishop b5 when the knight c6 leaves.
        {"4k3/8/2N5/1B6/8/8/8/K7 w - - 0 1", "c6a5", MOVE_QUIET, 5 * 8 + BISHOP},
        // Promotion that checks along the rank.
        {"7k/P7/8/8/8/8/8/K7 w - - 0 1", "a7a8", MOVE_PROMOTE_QUEEN, 0 * 8 + QUEEN},
        {"7k/P7/8/8/8/8/8/K7 w - - 0 1", "a7a8", MOVE_PROMOTE_KNIGHT, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(1, setup_fen(c.fen)) << c.fen;
        Move m = static_cast<Move>(mv(c.move) | (c.kind << 12));
        EXPECT_EQ(movegen_gives_check(root_position(), m, WHITE), c.expected) << c.fen << " " << c.move;
    }
}

TEST(MovegenLines, RayClearAndDiscoveredCheck) {
    ASSERT_EQ(1, setup_fen("4k3/8/2N5/1B6/8/8/8/K7 w - - 0 1"));
    const Position& pos = root_position();
    // A knight jump is clear whatever stands on the target.
    EXPECT_EQ(board_ray_clear(pos, KNIGHT, make_square(2, 5), make_square(4, 6)), 1);
    EXPECT_EQ(board_ray_clear(pos, KNIGHT, make_square(2, 5), make_square(1, 4)), 0);
    // b5 to e8 passes the knight on c6.
    EXPECT_EQ(board_ray_clear(pos, BISHOP, make_square(1, 4), make_square(4, 7)), 0);
    EXPECT_EQ(board_ray_clear(pos, BISHOP, make_square(1, 4), make_square(2, 5)), 1);
    EXPECT_EQ(board_ray_clear(pos, ROOK, make_square(1, 4), make_square(2, 5)), 0);
    EXPECT_EQ(movegen_discovers_check(pos, WHITE, make_square(2, 5)), 1);
    EXPECT_EQ(movegen_discovers_check(pos, WHITE, make_square(1, 4)), 0);
    EXPECT_EQ(movegen_discovers_check(pos, BLACK, make_square(2, 5)), 0);
}

TEST(MovegenNoLegalMove, PinsAndEnPassant) {
    struct Case {
        const char* fen;
        int expected;
    };
    const Case cases[] = {
        // The pawn a2, pinned on its file from below, may still push toward its king.
        {"8/8/8/8/Kbk5/8/P7/r7 w - - 0 1", 0},
        // ... and pinned from above it pushes away from its king.
        {"r7/8/8/8/8/8/P1k5/K7 w - - 0 1", 0},
        // A file-pinned pawn never captures: stalemate.
        {"8/8/8/8/8/rb6/P1k5/K7 w - - 0 1", 1},
        // The only pawn move is en passant, which uncovers the rook on the rank.
        {"8/1k6/1n6/KPp4r/8/8/8/8 w - c6 0 2", 1},
        // The same en passant without the rook is a move.
        {"8/1k6/1n6/KPp5/8/8/8/8 w - c6 0 2", 0},
        // A diagonally pinned pawn may take its pinner.
        {"8/8/1n6/2b5/1P6/Kpk5/8/8 w - - 0 1", 0},
        // Classic stalemates.
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 1},
        {"k7/P7/K7/8/8/8/8/8 b - - 0 1", 1},
        {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(1, setup_fen(c.fen)) << c.fen;
        EXPECT_EQ(movegen_no_legal_move(root_position(), side_to_move()), c.expected) << c.fen;
    }
}

TEST(MovegenStore, ListsOfEveryPlyFitTheStore) {
    // Six queens: long lists at every ply of a deep path stay inside the store.
    ASSERT_EQ(1, setup_fen("7k/8/8/8/8/8/8/KQQQQQQ1 w - - 0 1"));
    SearchTree& tree = root_tree();
    int total = 0;
    for (int ply = 1; ply < MAX_PLY; ++ply) {
        int n = movegen_all(tree, WHITE, ply, 0);
        EXPECT_GE(n, 80);
        total += n;
        EXPECT_LE(tree.movelist_index[ply + 1], ply * MAX_MOVES + MAX_MOVES);
    }
    EXPECT_EQ(tree.movelist_index[MAX_PLY], total + tree.movelist_index[1]);
}

}  // namespace
