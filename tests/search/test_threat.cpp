// The static threat detectors on set-up positions: mate in one by a check
// next to the king, and the value of a pawn about to promote.
#include <gtest/gtest.h>

#include <cstring>

#include "board/board.h"
#include "search/threat.h"
#include "uci/uci.h"

namespace {

bool setup(const char* fen) {
    char text[256];
    std::strncpy(text, fen, sizeof text - 1);
    text[sizeof text - 1] = 0;
    return engine_setup_fen(text) == 1;
}

TEST(Threat, MateThreatNeedsACheckNextToTheKing) {
    struct Case {
        const char* fen;
        int mate;
        bool strong;
    };
    const Case cases[] = {
        // Queen c4 checks on f1 with the a6 bishop behind it; h1 is covered.
        {"k7/8/b7/8/2q5/8/5PPP/6K1 w - - 0 1", 1, false},
        // Without the bishop f1 is held by the king.
        {"k7/8/8/8/2q5/8/5PPP/6K1 w - - 0 1", 0, false},
        // A rook that mates from a distance is not seen.
        {"r6k/8/8/8/8/8/5PPP/6K1 w - - 0 1", 0, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(setup(c.fen));
        Position& pos = root_position();
        pos.undo_top()->flags &= UNDO_FLAG_CHECK;
        EXPECT_EQ(search_mate_threat(pos, WHITE), c.mate) << c.fen;
        EXPECT_EQ((pos.undo_top()->flags & mate_threat_bit(WHITE)) != 0, c.mate == 1) << c.fen;
        EXPECT_EQ((pos.undo_top()->flags & strong_attack_bit(WHITE)) != 0, c.strong) << c.fen;
    }
}

TEST(Threat, PromotionThreatValuesThePawnAboutToQueen) {
    struct Case {
        const char* fen;
        i32 threshold, value;
    };
    const Case cases[] = {
        // b1 unguarded: a full queen's worth.
        {"7k/8/8/8/8/8/1p6/7K w - - 0 1", 0, 1120},
        // The rook on e1 takes whatever arrives on b1.
        {"7k/8/8/8/8/8/1p6/4R2K w - - 0 1", 0, 0},
        {"7k/8/8/8/8/8/1p6/4R2K w - - 0 1", -1000, -128},
        // Nothing near promotion.
        {"7k/8/8/8/8/1p6/8/7K w - - 0 1", -1000, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(setup(c.fen));
        EXPECT_EQ(search_promotion_threat(root_position(), WHITE, 0, c.threshold), c.value) << c.fen;
    }
}

}  // namespace
