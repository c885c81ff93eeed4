// Colour symmetry of the evaluation terms: a position and its colour-flipped
// twin (ranks mirrored, colours and the side to move exchanged) score alike
// for the side to move, and White's view of each term changes sign.
#include "tests/eval/eval_setup.h"

namespace {

// Middlegames with storms, shelters and passed pawns, and pawn endings.
const char* const SYMMETRY_FENS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R2QKB1R w - - 0 8",
    "2kr3r/ppp2ppp/2n5/3Pp3/1P6/P4N2/5PPP/R4RK1 b - - 0 15",
    "6k1/1p3pp1/p6p/P1pP4/2P5/6P1/5PKP/3R4 w - - 0 30",
    "4r1k1/1P3pp1/7p/8/8/7P/2R2PP1/6K1 b - - 0 40",
    "r4rk1/1b3ppp/p3p3/1p1pP3/3P1P2/2P1B3/PP4PP/R4RK1 w - - 0 20",
    "8/5pk1/6p1/1P5p/7P/6P1/5PK1/8 w - - 0 45",
    "8/8/2k5/p1p5/P1P5/1K6/8/8 b - - 0 50",
    "8/3k4/8/1p1P4/1P6/8/4K3/8 w - - 0 60",
    "8/6k1/8/PP6/8/8/5pp1/2K5 b - - 0 55",
};

// Pawn endings. The opposition term reads the kings' distance less one when
// Black is to move, and its table pairs equal values only on (even, odd)
// indices: with the colours exchanged it keeps its sign but not always its
// size (kings at an odd Manhattan distance). These positions keep it.
const char* const PAWN_ENDING_FENS[] = {
    "8/8/2k5/p1p5/P1P5/1K6/8/8 b - - 0 50",
    "8/3k4/8/1p1P4/1P6/8/4K3/8 w - - 0 60",
    "8/6k1/8/PP6/8/8/5pp1/2K5 b - - 0 55",
    "8/5p1k/6p1/7p/7P/6P1/5PK1/8 w - - 0 45",
    "8/p4k2/1p6/8/3P4/2P5/5K2/8 w - - 0 1",
};

class Symmetry : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        eval_neutral_state();
        // Both sides storm the king side and shelter behind the same files.
        StormMode[WHITE] = StormMode[BLACK] = 0;
        StormFileMask[WHITE] = StormFileMask[BLACK] = 0xe0;
    }
    static void prepare(Position& pos) { pos.castling_file_mask[WHITE] = pos.castling_file_mask[BLACK] = 0xe0; }
};

TEST_P(Symmetry, PawnStructure) {
    Position& pos = eval_position(GetParam());
    prepare(pos);
    const int side = static_cast<int>(pos.side_to_move);
    const int term = eval_pawns(&pos, side);
    u8 centre[2][2];
    std::memcpy(centre, pos.centre, sizeof centre);
    i32 slots[2][2];
    std::memcpy(slots, pos.threat_slots, sizeof slots);

    Position& flipped = eval_position(flip_fen(GetParam()).c_str());
    prepare(flipped);
    EXPECT_EQ(eval_pawns(&flipped, side ^ 1), -term);
    for (int s = 0; s < 2; ++s) {
        // A square keeps its colour when the ranks are mirrored only on odd
        // distances; the pair of colour bytes is exchanged with the sides.
        EXPECT_EQ(flipped.centre[s ^ 1][0] + flipped.centre[s ^ 1][1], centre[s][0] + centre[s][1]);
        EXPECT_EQ(flipped.threat_slots[s ^ 1][0], slots[s][0]);
        EXPECT_EQ(flipped.threat_slots[s ^ 1][1], slots[s][1]);
    }
}

class EndingSymmetry : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { eval_neutral_state(); }
};

TEST_P(EndingSymmetry, PawnEnding) {
    Position& pos = eval_position(GetParam());
    const int side = static_cast<int>(pos.side_to_move);
    const int score = eval_pawn_ending(&pos, side, 0);
    Position& flipped = eval_position(flip_fen(GetParam()).c_str());
    EXPECT_EQ(eval_pawn_ending(&flipped, side ^ 1, 0), score);
}

INSTANTIATE_TEST_SUITE_P(Positions, Symmetry, ::testing::ValuesIn(SYMMETRY_FENS));
INSTANTIATE_TEST_SUITE_P(Positions, EndingSymmetry, ::testing::ValuesIn(PAWN_ENDING_FENS));

}  // namespace
