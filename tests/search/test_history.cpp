// History tables: the ratio that late-move reductions read and the halvings
// that keep the 16-bit counters in range.
#include <gtest/gtest.h>

#include "search/history.h"

namespace {

TEST(History, RatioFollowsGoodOverTried) {
    history_reset();
    EXPECT_EQ(history_ratio(5), 0u);  // never tried: good 0, tried 1
    struct Step {
        u32 good, depth, ratio;
    };
    // tried starts at 1: (good, tried) after each step 0/5, 4/9, 4/13, 30/39.
    const Step steps[] = {{0, 4, 0}, {4, 4, 113}, {0, 4, 78}, {26, 26, 196}};
    for (const Step& s : steps) {
        history_count_try(5, s.good, s.depth);
        EXPECT_EQ(history_ratio(5), s.ratio);
    }
    // Equal counts saturate at 255.
    HistoryGood[6] = 40;
    HistoryTried[6] = 40;
    history_count_try(6, 3, 3);
    EXPECT_EQ(history_ratio(6), 255u);
}

TEST(History, CountersHalveBeforeTheyOverflow) {
    history_reset();
    HistoryTried[9] = 65460;
    HistoryGood[9] = 1001;
    history_count_try(9, 10, 10);  // tried 65470 > 65469
    EXPECT_EQ(HistoryTried[9], 32735);
    EXPECT_EQ(HistoryGood[9], 506);

    History[1] = 59999;
    History[2] = 7;
    history_add(1, 1);  // 60000 is not above the limit
    EXPECT_EQ(History[1], 60000);
    history_add(1, 9);  // 60009: every entry halves, rounding up
    EXPECT_EQ(History[1], 30005);
    EXPECT_EQ(History[2], 4);
    history_reset();
}

}  // namespace
