// The pawn-ending evaluator on positions worked out by hand, and the race of
// two runners settled by the first queen's reach.
#include "tests/eval/eval_setup.h"

namespace {

class PawnEnding : public ::testing::Test {
protected:
    void SetUp() override { eval_neutral_state(); }
};

int side_of(const Position& pos) { return static_cast<int>(pos.side_to_move); }

// a5 outside the square of Kh8 runs (828) and scores 90 more; h7 is held by
// Kh1 at g2 (30, less 3 for the weak h6). King burdens 55 and 40 over two
// pawns, safe squares 3 and 4, opposition index 7 + 3 (-12), king tables -2
// each.
TEST_F(PawnEnding, RunnerOutsideTheSquare) {
    const char* fen = "7k/7p/8/P7/8/8/8/7K w - - 0 1";
    const int x = (90 - 27 + 828) + (-2 - 8 * 55 / 2) + (8 * 40 / 2 + 2) + 4 * (3 - 4) - 12;
    for (int flipped = 0; flipped < 2; ++flipped) {
        SCOPED_TRACE(flipped ? "colours exchanged" : "as set");
        Position& pos = eval_position(flipped ? flip_fen(fen).c_str() : fen);
        EXPECT_EQ(eval_pawn_ending(&pos, side_of(pos), 0), x);
        EXPECT_EQ(eval_pawn_ending(&pos, side_of(pos), 100), 100 + x);
    }
}

// Both runners need three moves and White, to move, queens first on b8.
// Against Kh2 the new queen bears on the king once both pawns are lifted, and
// White scores its runner's bonus (828); against Kh3 it reaches neither the
// king nor g1, and nobody scores one. Runners 90 each; burdens 55 and 50
// (49 against Kh3); opposition index 16 (0).
TEST_F(PawnEnding, RaceOfTwoRunners) {
    Position& reaches = eval_position("K7/8/8/1P6/6p1/8/7k/8 w - - 0 1");
    const Position before = reaches;
    EXPECT_EQ(eval_pawn_ending(&reaches, WHITE, 0), 828 + (-2 - 8 * 55 / 2) + (8 * 50 / 2 - 2));
    EXPECT_EQ(std::memcmp(before.piece_type, reaches.piece_type, sizeof before.piece_type), 0);
    EXPECT_EQ(std::memcmp(before.piece_colour, reaches.piece_colour, sizeof before.piece_colour), 0);

    Position& misses = eval_position("K7/8/8/1P6/6p1/7k/8/8 w - - 0 1");
    EXPECT_EQ(eval_pawn_ending(&misses, WHITE, 0), (-2 - 8 * 55 / 2) + (8 * 49 / 2 - 6));
}

}  // namespace
