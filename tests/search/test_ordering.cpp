// Ordering passes: the bands of the main search's scale and the check bonus.
#include <gtest/gtest.h>

#include <cstring>

#include "board/board.h"
#include "search/history.h"
#include "search/ordering.h"
#include "tests/common/board_check.h"

namespace {

int sq(const char* s) { return make_square(s[0] - 'a', s[1] - '1'); }

// Score the full generator gave a move at search ply 1 (flags 0), or -99999.
int score_of(const char* from, const char* to) {
    const MoveEntry* list = root_tree().movelist(1);
    int n = root_tree().movelist_index[2] - root_tree().movelist_index[1];
    for (int i = 0; i < n; ++i)
        if (move_from(list[i].move) == sq(from) && move_to(list[i].move) == sq(to)) return list[i].score;
    return -99999;
}

void generate(int killer1 = 0, int killer2 = 0) {
    Position& pos = root_position();
    pos.killer1[1] = static_cast<u16>(killer1);
    pos.killer2[1] = static_cast<u16>(killer2);
    pos.last_to_square = 0;  // no recapture bonus
    search_generate_all(root_tree(), static_cast<int>(pos.side_to_move), 1, 0);
}

class RescoreQuiet : public ::testing::Test {
protected:
    void SetUp() override { std::memset(History, 0, sizeof History); }
    void TearDown() override { std::memset(History, 0, sizeof History); }
};

TEST_F(RescoreQuiet, LosingQuietMoveSinksUnlessItHasHistory) {
    // Ng1-f3 walks into the pawn e4 undefended; Ng1-h3 is safe.
    ASSERT_EQ(1, setup_fen("4k3/8/8/8/4p3/8/8/4K1N1 w - - 0 1"));
    generate();
    EXPECT_EQ(score_of("g1", "h3"), -30000);
    EXPECT_EQ(score_of("g1", "f3"), -30000 - 416);
    History[history_index(WHITE, KNIGHT, sq("f3"))] = 5;
    generate();
    EXPECT_EQ(score_of("g1", "f3"), -30000 + 5);  // not charged
}

TEST_F(RescoreQuiet, KillersAndCapturesBands) {
    // Qd1xd5 loses the queen to the pawn e6; Qd1xa4 wins a pawn.
    ASSERT_EQ(1, setup_fen("4k3/8/4p3/3p4/p7/8/8/3QK1N1 w - - 0 1"));
    int nf3 = killer_index(KNIGHT, sq("f3")), nh3 = killer_index(KNIGHT, sq("h3"));
    generate(nf3, nh3);
    EXPECT_EQ(score_of("g1", "f3"), 30002);
    EXPECT_EQ(score_of("g1", "h3"), 30001);
    EXPECT_EQ(score_of("d1", "a4"), 30003 + 128);
    EXPECT_EQ(score_of("d1", "d5"), 128 - 1248 - 30000);
    EXPECT_LT(score_of("d1", "d5"), score_of("d1", "d2"));  // below every safe quiet move
    generate(nf3, nf3);  // both killers on one index: the second one's value
    EXPECT_EQ(score_of("g1", "f3"), 30001);
    // An empty killer names a pawn going to a1, which no quiet move is.
    generate(0, 0);
    EXPECT_EQ(score_of("g1", "f3"), -30000);
}

TEST(ScoreMoves, CheckThatLeavesNoFlightSquareEarnsTheBonus) {
    // Ng5-f7+ against the king h8 with pawns g7 and h7: in the first position
    // g8 is free, in the second the bishop c4 alone guards it (and f7).
    const char* fens[2] = {"7k/6pp/8/6N1/8/8/8/K4R2 w - - 0 1", "7k/6pp/8/6N1/2B5/8/8/K7 w - - 0 1"};
    int scores[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(1, setup_fen(fens[i]));
        root_position().check_bonus_base = 0;
        MoveEntry e{make_move(sq("g5"), sq("f7")), 0};
        search_score_moves(root_position(), WHITE, 2, &e, &e + 1);
        EXPECT_TRUE(e.move & MOVE_CHECK_BIT);
        scores[i] = e.score;
    }
    EXPECT_EQ(scores[1] - scores[0], 2000);
    // Without the check flag the move is only charged (nothing to charge here).
    MoveEntry e{make_move(sq("g5"), sq("f7")), 0};
    search_score_moves(root_position(), WHITE, 1, &e, &e + 1);
    EXPECT_EQ(e.score, 0);
    EXPECT_FALSE(e.move & MOVE_CHECK_BIT);
}

TEST(ScoreMoves, ExchangeChargeAndPromotionSliders) {
    struct Case {
        const char* fen;
        const char* from;
        const char* to;
        int kind;
        int expected;  // from a first score of 0
    };
    const Case cases[] = {
        // Knight onto a square a pawn attacks and nothing defends: its value.
        {"4k3/8/8/8/4p3/8/8/4K1N1 w - - 0 1", "g1", "f3", MOVE_QUIET, -416},
        // Defended by the pawn e2: 416 - 128.
        {"4k3/8/8/8/4p3/8/4P3/4K1N1 w - - 0 1", "g1", "f3", MOVE_QUIET, -288},
        // Promotion onto b8, which the king a7 attacks. The bishop d6 would keep
        // the queen, but the rook b2 behind the pawn joins the attack. (The
        // pawn itself hangs 128: + 128 >> 6.)
        {"8/kP6/3B4/8/8/8/8/2K5 w - - 0 1", "b7", "b8", MOVE_PROMOTE_QUEEN, 2},
        {"8/kP6/3B4/8/8/8/1r6/4K3 w - - 0 1", "b7", "b8", MOVE_PROMOTE_QUEEN, -1024 + 2},
        // An own rook behind the pawn defends the new queen.
        {"8/kP6/8/8/8/8/8/2K5 w - - 0 1", "b7", "b8", MOVE_PROMOTE_QUEEN, -1248 + 2},
        {"8/kP6/8/8/8/8/8/1R2K3 w - - 0 1", "b7", "b8", MOVE_PROMOTE_QUEEN, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(1, setup_fen(c.fen)) << c.fen;
        MoveEntry e{make_move(sq(c.from), sq(c.to), c.kind), 0};
        search_score_moves(root_position(), WHITE, 1, &e, &e + 1);
        EXPECT_EQ(e.score, c.expected) << c.fen;
    }
}

}  // namespace
