// The king-and-pawn rule set on its own (squares in, verdict and score out):
// scores as the win formula gives them, either colour and wing alike.
#include <gtest/gtest.h>

#include "board/board.h"
#include "eval/eval.h"

namespace {

int sq(const char* name) { return make_square(name[0] - 'a', name[1] - '1'); }

struct KpkCase {
    const char* what;
    const char *king, *defender, *pawn;  // the pawn's side is White
    int kind;
    int score;
};

// Scores: 16 x king rank + base by pawn rank - 8 x king's file distance from the
// pawn + 2 x |2 x king file - 7| + the defender's Manhattan distance to the
// square two ahead of the pawn less the king's.
const KpkCase KPK_CASES[] = {
    {"rook pawn outruns the king", "h1", "h3", "a5", RESULT_KIND_WIN, 0 + 1240 - 56 + 14 + 11 - 13},
    // Below the 1120 of the base table for the first rank.
    {"far king, low win score", "h1", "h4", "a2", RESULT_KIND_WIN, 0 + 1120 - 56 + 14 + 7 - 10},
    {"king on the sixth before its pawn", "d6", "d8", "d4", RESULT_KIND_WIN, 80 + 1200 + 2 + 2 - 0},
    {"defender in front of a rook pawn", "c3", "a8", "a4", RESULT_KIND_DRAW, -5},
    {"stalemate in the corner", "a8", "c7", "a7", RESULT_KIND_DRAW, -5},
    // The king is three files from its pawn: the key square is out of reach
    // although the defender stands on the king's own side.
    {"king too far from the pawn's file", "f6", "d7", "a2", RESULT_KIND_DRAW, -5},
};

int mirror_files(int s) { return s ^ 7; }
int rotate(int s) { return 63 - s; }

TEST(KpkRule, VerdictAndScoreForEitherColourAndWing) {
    DrawScore[WHITE] = -5;
    DrawScore[BLACK] = 5;
    for (const KpkCase& c : KPK_CASES) {
        SCOPED_TRACE(c.what);
        const int k = sq(c.king), d = sq(c.defender), p = sq(c.pawn);
        int flags = 0;
        EXPECT_EQ(eval_kpk_rule(k, WHITE, d, p, &flags), c.score);
        EXPECT_EQ(result_kind(static_cast<u32>(flags)), c.kind);
        // The other wing.
        flags = 0;
        EXPECT_EQ(eval_kpk_rule(mirror_files(k), WHITE, mirror_files(d), mirror_files(p), &flags), c.score);
        EXPECT_EQ(result_kind(static_cast<u32>(flags)), c.kind);
        // Black's pawn: a draw is Black's draw score.
        flags = 0;
        const int black_score = c.kind == RESULT_KIND_DRAW ? DrawScore[BLACK] : c.score;
        EXPECT_EQ(eval_kpk_rule(rotate(k), BLACK, rotate(d), rotate(p), &flags), black_score);
        EXPECT_EQ(result_kind(static_cast<u32>(flags)), c.kind);
    }
}

TEST(KpkRule, KeepsFlagBitsOutsideTheResultKind) {
    int flags = 0x8080;
    eval_kpk_rule(sq("h1"), WHITE, sq("h3"), sq("a5"), &flags);
    EXPECT_EQ(flags, 0x8080 | result_kind_flags(RESULT_KIND_WIN));
}

}  // namespace
