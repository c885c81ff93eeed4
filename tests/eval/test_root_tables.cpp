// Root tables: development, mop-up and storm choices, the pawn-structure
// weights, and worked values of the endgame king table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "board/board.h"
#include "eval/eval.h"
#include "tests/common/board_check.h"

namespace {

constexpr const char* START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR";

int sq(const char* name) { return make_square(name[0] - 'a', name[1] - '1'); }

// Sets up the board field of a FEN text (no castling, no en passant) as if
// the game had reached the given ply; set-up clears the development counts.
void set_up(const char* board, int side = WHITE, int ply = 1) {
    std::string fen = std::string(board) + (side == WHITE ? " w" : " b") + " - - 0 1";
    ASSERT_EQ(setup_fen(fen.c_str()), 1) << fen;
    root_position().ply = ply;
}

void prepare(const char* board, int side = WHITE, int ply = 1) {
    set_up(board, side, ply);
    eval_prepare_root();
}

TEST(RootTables, StartPositionLowersUndevelopedMinorsOnly) {
    prepare(START);
    EXPECT_EQ(DevelopmentCount[WHITE], 0);
    EXPECT_EQ(DevelopmentCount[BLACK], 0);
    i16 fresh[6][2][64];
    std::memcpy(fresh, RootPieceSquare, sizeof fresh);

    // A count of 4 after ply 16 is not recounted, so nothing is lowered; the
    // knight and bishop tables differ by the development charge alone.
    set_up(START, WHITE, 17);
    DevelopmentCount[WHITE] = DevelopmentCount[BLACK] = 4;
    eval_prepare_root();
    for (int side = 0; side < 2; ++side) {
        int flip = side == WHITE ? 0 : 56;
        for (int s = 0; s < 64; ++s) {
            int knight = RootPieceSquare[KNIGHT - 1][side][s] - fresh[KNIGHT - 1][side][s];
            int bishop = RootPieceSquare[BISHOP - 1][side][s] - fresh[BISHOP - 1][side][s];
            EXPECT_EQ(knight, s == (sq("b1") ^ flip) ? 14 : s == (sq("g1") ^ flip) ? 17 : 0) << s;
            EXPECT_EQ(bishop, s == (sq("c1") ^ flip) || s == (sq("f1") ^ flip) ? 8 : 0) << s;
        }
    }
}

TEST(RootTables, DevelopmentCountsMinorsAwayFromHome) {
    // White: Nc3, Bc4 developed (b1 and f1 empty); Black: all four gone.
    prepare("r2qk2r/pppppppp/8/8/2B5/2N5/PPPPPPPP/R1BQK1NR", WHITE, 9);
    EXPECT_EQ(DevelopmentCount[WHITE], 2);
    EXPECT_EQ(DevelopmentCount[BLACK], 4);
    // At ply 17 and beyond a complete count stays; an incomplete one is redone.
    set_up(START, WHITE, 21);
    DevelopmentCount[WHITE] = 2;
    DevelopmentCount[BLACK] = 4;
    eval_prepare_root();
    EXPECT_EQ(DevelopmentCount[WHITE], 0);
    EXPECT_EQ(DevelopmentCount[BLACK], 4);
    // A set-up starts a game with nothing counted.
    set_up(START, WHITE, 21);
    EXPECT_EQ(DevelopmentCount[BLACK], 0);
}

TEST(RootTables, MopUpTableFollowsTheBishopColour) {
    // Dark-squared bishop (c1): the defending king is driven to a1 or h8.
    prepare("8/8/8/4k3/8/8/8/2B1K1N1");
    EXPECT_EQ(MopUpTable, KBNK_CORNER_DARK_BISHOP.data());
    EXPECT_EQ(MopUpTable[sq("a1")], 1);
    EXPECT_EQ(MopUpTable[sq("h8")], 1);
    EXPECT_EQ(MopUpTable[sq("a8")], 90);
    // Light-squared bishop on the black side.
    prepare("2b3n1/8/8/4k3/8/8/8/4K3");
    EXPECT_EQ(MopUpTable, KBNK_CORNER_LIGHT_BISHOP.data());
    EXPECT_EQ(MopUpTable[sq("h1")], 1);
    // A pawn more, or a defender with material, keeps the centre table.
    prepare("8/8/8/4k3/8/8/7P/2B1K1N1");
    EXPECT_EQ(MopUpTable, CENTRE_DISTANCE.data());
    prepare("8/8/8/4k2p/8/8/8/2B1K1N1");
    EXPECT_EQ(MopUpTable, CENTRE_DISTANCE.data());
}

TEST(RootTables, StormSettingsByKingWings) {
    struct Case {
        const char* board;
        int mode[2];
        int files[2];
    };
    // Enough pieces for a middlegame phase (above 4) in the first three.
    const Case cases[] = {
        // Opposite wings: both storm the enemy king's wing.
        {"2kr1bnr/pppqpppp/8/8/8/8/PPPQPPPP/RNB2RK1", {2, 2}, {0x07, 0xe0}},
        // Same wing: storms stay at mode 0 on the far wing.
        {"rnbq1rk1/pppppppp/8/8/8/8/PPPPPPPP/RNBQ1RK1", {0, 0}, {0x07, 0x07}},
        // A king on the e-file leaves its side without a storm.
        {"rnbq1rk1/pppppppp/8/8/8/8/PPPPPPPP/RNBQK2R", {4, 0}, {0, 0x07}},
        // Endgame phase: no storms at all.
        {"2k5/ppp5/8/8/8/8/5PPP/6K1", {4, 4}, {0, 0}},
    };
    for (const Case& c : cases) {
        prepare(c.board);
        for (int side = 0; side < 2; ++side) {
            EXPECT_EQ(StormMode[side], c.mode[side]) << c.board << " side " << side;
            EXPECT_EQ(StormFileMask[side], c.files[side]) << c.board << " side " << side;
        }
    }
}

TEST(RootTables, PawnStructureWeights) {
    // Kings and pawns only: phase 1, inverse phase 16, halves 8 and 4.
    struct Case {
        const char* board;
        int knight, bishop, white_bonus, black_bonus;
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/8/8/4K3", 8, 16, 0, 0},              // no pawns
        {"4k3/8/8/p7/P7/8/8/4K3", 24, 16, 0, 0},           // closed, one wing
        {"4k3/8/8/p6p/P6P/8/8/4K3", 16, 16, 0, 0},         // closed, both wings
        {"4k3/p7/8/8/8/8/P7/4K3", 8, 16, 0, 0},            // one wing, same files
        {"4k3/1p6/8/8/8/8/P7/4K3", 8, 20, 0, 0},           // one wing, other files
        {"4k3/p6p/8/8/8/8/P6P/4K3", 8, 20, 0, 0},          // same files on both wings
        {"4k3/p6p/8/8/8/8/PP5P/4K3", 8, 24, 4, 0},         // queen-side majority of one file
        {"4k3/p6p/8/8/8/8/PPP4P/4K3", 8, 24, 8, 0},        // of two files
        {"4k3/p5pp/8/8/8/8/P6P/4K3", 8, 24, 0, 4},         // Black's king-side file more
        {"4k3/p4ppp/8/8/8/8/PPP4P/4K3", 8, 24, 8, 8},      // one majority each
    };
    for (const Case& c : cases) {
        prepare(c.board);
        EXPECT_EQ(RootPawns.knight_weight, c.knight) << c.board;
        EXPECT_EQ(RootPawns.bishop_weight, c.bishop) << c.board;
        EXPECT_EQ(RootPawns.majority_bonus[WHITE], c.white_bonus) << c.board;
        EXPECT_EQ(RootPawns.majority_bonus[BLACK], c.black_bonus) << c.board;
    }
}

// The phase blend of the two king tables at a square, by hand.
int king_blend(int middlegame, int endgame, int phase) {
    return (middlegame * phase + endgame * (17 - phase)) >> 4;
}

TEST(RootTables, KingTablesWithoutPawnsKeepThePhaseBlend) {
    // Rook and knight each: non-pawn sum 2112, phase 1.
    prepare("4k3/8/3nr3/8/8/3NR3/8/4K3");
    EXPECT_EQ(root_position().phase, 1);
    for (int side = 0; side < 2; ++side) {
        EXPECT_EQ(root_table(KING, side, sq("e4")), king_blend(-33, 34, 1));
        EXPECT_EQ(root_table(KING, side, sq("a1")), king_blend(0, -2, 1));
        EXPECT_EQ(root_table(KING, side, sq("g8")), king_blend(2, 2, 1));
    }
}

TEST(RootTables, EndgameKingTablesWorkedValues) {
    // w = (16 - 8) / 2 + 1 = 5. One free isolated pawn on e4; at e5 the
    // distance sum is 1 + (3 + 1 + 3 + 2 * 1) = 10: 6w - 10w = -20.
    prepare("4k3/8/8/8/4P3/8/8/4K3");
    EXPECT_EQ(root_table(KING, WHITE, sq("e5")), king_blend(-33, 34, 1) - 20);
    EXPECT_EQ(root_table(KING, BLACK, sq("e5")), king_blend(-33, 34, 1) - 20);
    // Blocked pawns e4/e5; at d4 the sums are 1 + (1 + 2) and 2 + (1 + 1):
    // 6w - 8w / 2 = 10.
    prepare("4k3/8/8/4p3/4P3/8/8/4K3");
    EXPECT_EQ(root_table(KING, WHITE, sq("d4")), king_blend(-33, 34, 1) + 10);
    // Contested paths: the black pawn on d6 guards e5, the white pawn on e4
    // guards d5; both pawns are isolated. At e4: White's pawn 0 + 2 * 2 +
    // 2 * 2 (t = e6, two ahead, as White has as many pawns) = 8; Black's
    // 3 + 2 * 1 + 2 * 1 (t = d4) = 7. 6w - 15w / 2 = 30 - 37 = -7.
    prepare("4k3/8/3p4/8/4P3/8/8/4K3");
    EXPECT_EQ(root_table(KING, WHITE, sq("e4")), king_blend(-33, 34, 1) - 7);
}

}  // namespace
