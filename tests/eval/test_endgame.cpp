// The endgame evaluators on positions whose verdicts and scores are worked
// out from their rules by hand; each case also holds with the colours exchanged.
#include "tests/eval/eval_setup.h"

namespace {

class Endgame : public ::testing::Test {
protected:
    void SetUp() override { eval_neutral_state(); }
};

int side_of(const Position& pos) { return static_cast<int>(pos.side_to_move); }
int kind_of(int flags) { return result_kind(static_cast<u32>(flags)); }

// --- lone king -------------------------------------------------------------------
struct LoneKingCase {
    const char* what;
    const char* fen;  // White is the strong side
    int search_ply;
    int score;        // for the side to move, estimate 0
    int kind;
};

// Kf6 and Ra1 against Kh8: 1460 + 220 - (8 (g8 or h7, the free squares) + 1 +
// 16 x 4). Deep in the search and not yet won at the root the result is decided.
const LoneKingCase LONE_KING_CASES[] = {
    {"rook mates", "7k/8/5K2/8/8/8/8/R7 w - - 0 1", 1, 1607, RESULT_KIND_NONE},
    {"rook mates, deep", "7k/8/5K2/8/8/8/8/R7 w - - 0 1", 10, 1607, RESULT_KIND_WIN},
    {"rook mates, the lone king to move", "7k/8/5K2/8/8/8/8/R7 b - - 0 1", 10, -1607,
     RESULT_KIND_LOSS},
    // A bishop is no mating force: the root king tables (e1 10, h8 -4 here)
    // and the pawn outside the king's square.
    {"bishop and runner", "7k/8/8/P7/8/8/8/4KB2 w - - 0 1", 1, 14 + 828, RESULT_KIND_NONE},
    {"bishop and a caught pawn", "8/1k6/8/P7/8/8/8/4KB2 w - - 0 1", 1, 10 + 90, RESULT_KIND_NONE},
};

TEST_F(Endgame, LoneKing) {
    for (const LoneKingCase& c : LONE_KING_CASES) {
        for (int flipped = 0; flipped < 2; ++flipped) {
            SCOPED_TRACE(std::string(c.what) + (flipped ? ", colours exchanged" : ""));
            eval_neutral_state();
            const int strong = flipped ? BLACK : WHITE;
            RootPieceSquare[KING - 1][strong][flipped ? 60 : 4] = 10;
            RootPieceSquare[KING - 1][strong ^ 1][flipped ? 7 : 63] = -4;
            IterationDepth = 1;
            Position& pos = eval_position(flipped ? flip_fen(c.fen).c_str() : c.fen);
            int flags = 0;
            EXPECT_EQ(eval_lone_king(&pos, side_of(pos), strong, c.search_ply, 0, &flags), c.score);
            EXPECT_EQ(kind_of(flags), c.kind);
        }
    }
}

TEST_F(Endgame, LoneKingAddsTheEstimateForTheSideToMove) {
    Position& pos = eval_position("7k/8/5K2/8/8/8/8/R7 b - - 0 1");
    int flags = 0;
    EXPECT_EQ(eval_lone_king(&pos, BLACK, WHITE, 1, 100, &flags), 100 - 1607);
}

// --- wrong bishop ------------------------------------------------------------------
struct WrongBishopCase {
    const char* what;
    const char* fen;
    int scale;
    int kind;
};

const WrongBishopCase WRONG_BISHOP_CASES[] = {
    {"light bishop, king in the corner", "7k/8/8/8/7P/3B4/2K5/8 w - - 0 1", 1, RESULT_KIND_DRAW},
    {"dark bishop queens the h-pawn", "7k/8/8/8/7P/4B3/2K5/8 w - - 0 1", 16, RESULT_KIND_NONE},
    // d = 2 <= 4 ranks to go; x = 2 - 5 gives 2x + 9.
    {"king near the corner", "8/8/5k2/8/7P/3B2K1/8/8 w - - 0 1", 3, RESULT_KIND_NONE},
    // One step nearer with the move: x = -4.
    {"king near the corner, to move", "8/8/5k2/8/7P/3B2K1/8/8 b - - 0 1", 1, RESULT_KIND_NONE},
};

TEST_F(Endgame, WrongBishop) {
    for (const WrongBishopCase& c : WRONG_BISHOP_CASES) {
        for (int flipped = 0; flipped < 2; ++flipped) {
            SCOPED_TRACE(std::string(c.what) + (flipped ? ", colours exchanged" : ""));
            Position& pos = eval_position(flipped ? flip_fen(c.fen).c_str() : c.fen);
            int flags = 0, scale = 16;
            eval_wrong_bishop(&pos, side_of(pos), flipped ? BLACK : WHITE, &flags, &scale);
            EXPECT_EQ(scale, c.scale);
            EXPECT_EQ(kind_of(flags), c.kind);
        }
    }
}

// --- king and queen against king and pawn ---------------------------------------------
struct KqkpCase {
    const char* what;
    const char* fen;  // White has the queen
    int score;
    int kind;
};

const KqkpCase KQKP_CASES[] = {
    // d-pawn on the seventh: the distance term 2 x (2 - 11) alone.
    {"centre pawn", "7K/8/8/8/6Q1/8/2kp4/8 w - - 0 1", -18, RESULT_KIND_NONE},
    {"rook pawn, king far away", "7K/8/8/4Q3/8/8/p7/1k6 w - - 0 1", 0, RESULT_KIND_DRAW},
    {"rook pawn, king at hand", "8/8/8/4Q3/8/2K5/p7/1k6 w - - 0 1", -6, RESULT_KIND_NONE},
    // Pawn on the sixth: no special case.
    {"pawn not yet on the seventh", "7K/8/8/4Q3/8/p7/8/1k6 w - - 0 1", 2 * (1 - 14),
     RESULT_KIND_NONE},
};

TEST_F(Endgame, QueenAgainstPawn) {
    for (const KqkpCase& c : KQKP_CASES) {
        for (int flipped = 0; flipped < 2; ++flipped) {
            SCOPED_TRACE(std::string(c.what) + (flipped ? ", colours exchanged" : ""));
            Position& pos = eval_position(flipped ? flip_fen(c.fen).c_str() : c.fen);
            int flags = 0;
            EXPECT_EQ(eval_kqkp(&pos, side_of(pos), flipped ? BLACK : WHITE, &flags), c.score);
            EXPECT_EQ(kind_of(flags), c.kind);
        }
    }
}

// --- rook and pawn against rook ---------------------------------------------------------
struct KrpkrCase {
    const char* what;
    const char* fen;  // White has the pawn
    int score;
    int scale;
};

const KrpkrCase KRPKR_CASES[] = {
    // The defender on the queening square, its rook on the sixth above the
    // attacking king.
    {"defender on the queening square", "3k4/8/r7/3P4/4K3/8/8/7R w - - 0 1", 0, 8},
    // Cut off four files: 16 x 4 + 128, less 8 x 3 for the rook behind the king.
    {"defending king cut off", "8/7k/4K3/3P4/8/8/8/r5R1 w - - 0 1", 168, 16},
    // The same on the other wing (files mirrored).
    {"defending king cut off, queen side", "8/k7/3K4/4P3/8/8/8/1R5r w - - 0 1", 168, 16},
    // Rook pawn on the seventh with the rook in front and the defender on g7:
    // the attacking king is too far (scale 1); cut off six files, 128 - 32.
    {"rook in front of a rook pawn", "R7/P5k1/8/8/8/8/r7/4K3 w - - 0 1", 96, 1},
};

TEST_F(Endgame, RookAndPawnAgainstRook) {
    for (const KrpkrCase& c : KRPKR_CASES) {
        for (int flipped = 0; flipped < 2; ++flipped) {
            SCOPED_TRACE(std::string(c.what) + (flipped ? ", colours exchanged" : ""));
            Position& pos = eval_position(flipped ? flip_fen(c.fen).c_str() : c.fen);
            int scale = 16;
            EXPECT_EQ(eval_krpkr(&pos, flipped ? BLACK : WHITE, &scale), c.score);
            EXPECT_EQ(scale, c.scale);
        }
    }
}

// --- king and pawn against king ---------------------------------------------------------
struct KpRaceCase {
    const char* what;
    const char* fen;  // White has the pawn
    int score;        // for the side to move
    int kind;
};

const KpRaceCase KP_RACE_CASES[] = {
    {"the pawn runs", "8/8/8/P7/8/7k/8/7K w - - 0 1", 1196, RESULT_KIND_WIN},
    // Taking the pawn is the defender's best: its draw score.
    {"the defender takes the pawn", "8/8/8/8/8/Pk6/8/7K b - - 0 1", 5, RESULT_KIND_DRAW},
    // Kh3 may go to g3, g4 or h4 (g2 and h2 are guarded); each still loses,
    // g4 with the smallest win score (the defender's distance to a7 counts).
    {"the defender to move cannot catch it", "8/8/8/P7/8/7k/8/7K b - - 0 1", -1194,
     RESULT_KIND_LOSS},
};

TEST_F(Endgame, KingAndPawnRace) {
    for (const KpRaceCase& c : KP_RACE_CASES) {
        for (int flipped = 0; flipped < 2; ++flipped) {
            SCOPED_TRACE(std::string(c.what) + (flipped ? ", colours exchanged" : ""));
            Position& pos = eval_position(flipped ? flip_fen(c.fen).c_str() : c.fen);
            const int strong = flipped ? BLACK : WHITE;
            int flags = 0;
            const int score = eval_kp_race(&pos, side_of(pos), strong, &flags, pos.attack_maps[strong]);
            // A draw is the side to move's draw score.
            const int expected = c.kind == RESULT_KIND_DRAW ? DrawScore[side_of(pos)] : c.score;
            EXPECT_EQ(score, expected);
            EXPECT_EQ(kind_of(flags), c.kind);
        }
    }
}

}  // namespace
