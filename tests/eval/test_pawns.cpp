// The pawn section of the full evaluation on small positions whose terms are
// worked out by hand (root tables zero, kings and pawns only: phase 1).
#include "tests/eval/eval_setup.h"

namespace {

class PawnStructure : public ::testing::Test {
protected:
    void SetUp() override { eval_neutral_state(); }
};

struct PawnCase {
    const char* what;
    const char* fen;
    int term;  // White's pawns minus Black's
};

const PawnCase PAWN_CASES[] = {
    // d3: weak square d4 -7, isolated -(10 + 8); passed: path 19 (k = 7), X =
    // 19 + 2 + 9, outside the king's square (t = 9): + 6 << 2 and + 160
    // against a bare king.
    {"isolated passer outside the square", "8/8/8/8/8/3P4/8/K6k w - - 0 1", -25 + 214},
    // The defender to move: a = 0, e = 6, c = 1, t = 8.
    {"the same, the defender to move", "8/8/8/8/8/3P4/8/K6k b - - 0 1", -25 + 206},
    // d2 behind d3: weak d3 -9, isolated -18, doubled -(4 + 4) and not passed;
    // d3 doubled as well.
    {"doubled isolated pawns", "8/8/8/8/8/3P4/3P4/K6k w - - 0 1", -35 + (-33 + 214)},
    // d3 backward behind c4 with e5 guarding d4: weak -7, -3, -(4 + 7) on d4;
    // c4 a defended passer (12, path 39, t = 8) worth 250; e5 isolated and
    // backward against d3: -4 - 18 - 3 - (2 + 4) on e4.
    {"backward pawns and a defended passer", "7k/8/8/4p3/2P5/3P4/8/K7 w - - 0 1", (-21 + 250) - (-31)},
    // c4 beside b4 against b6: a candidate, (3 << 2) + 8 + 5 on top of its duo
    // bonus 5 and weak square c5 -3; b4 a duo member with b6 ahead (5); b6
    // isolated and backward against c4: -3 - 14 - 3 - (4 + 3) on b5.
    {"candidate passed pawn", "7k/8/1p6/8/1PP5/8/8/K7 w - - 0 1", (27 + 5) - (-27)},
    // d2 backward against e4, its square ahead d3 on the third rank's row of
    // the weak-square table: weak -9, -3, and d3 as the critical square
    // -(8 + 9). e3, guardable from d2, has no weakness; e4 blocked by e3:
    // isolated -18, backward -3.
    {"backward pawn on its second rank", "7k/8/8/8/4p3/4P3/3P4/K7 w - - 0 1", (-29 + 0) - (-21)},
};

TEST_F(PawnStructure, HandWorkedTerms) {
    for (const PawnCase& c : PAWN_CASES) {
        SCOPED_TRACE(c.what);
        Position& pos = eval_position(c.fen);
        EXPECT_EQ(eval_pawns(&pos, static_cast<int>(pos.side_to_move)), c.term);
    }
}

TEST_F(PawnStructure, CentreBytesByPawnAndSquareColour) {
    Position& pos = eval_position("7k/8/8/4p3/2P5/3P4/8/K7 w - - 0 1");
    eval_pawns(&pos, WHITE);
    // d3 and c4 on light squares, half their centre weights (5 and 5); e5 on a
    // dark square, half of 6.
    EXPECT_EQ(pos.centre[WHITE][0], 4);
    EXPECT_EQ(pos.centre[WHITE][1], 0);
    EXPECT_EQ(pos.centre[BLACK][0], 0);
    EXPECT_EQ(pos.centre[BLACK][1], 3);
}

// A pawn on a7 with a8 safe: D = 1248 - 128 - Y. With the defender to move and
// the pawn hanging, D fills only the largest slot; otherwise it fills both and
// counts twice.
TEST_F(PawnStructure, SeventhRankPawnThreatensToQueen) {
    Position& pos = eval_position("8/P7/1k6/8/8/8/8/7K b - - 0 1");
    EXPECT_EQ(eval_pawns(&pos, BLACK), -12 + (971 >> 5) + 149);
    EXPECT_EQ(pos.threat_slots[BLACK][0], 971);
    EXPECT_EQ(pos.threat_slots[BLACK][1], 0);

    Position& white_to_move = eval_position("8/P7/1k6/8/8/8/8/7K w - - 0 1");
    EXPECT_EQ(eval_pawns(&white_to_move, WHITE), -12 + 2 * (787 >> 5) + 333);
    EXPECT_EQ(white_to_move.threat_slots[BLACK][0], 787);
    EXPECT_EQ(white_to_move.threat_slots[BLACK][1], 787);
    EXPECT_EQ(white_to_move.threat_slots[WHITE][0], 0);
}

}  // namespace
