// Settings words, clocks and the random sequence.
#include <gtest/gtest.h>

#include "search/settings.h"

namespace {

TEST(SearchSettings, ResetKeepsOnlyTheKeepMask) {
    search_settings_set_flags(0xffffffffu);
    search_settings_set_threat_depth(7);
    search_settings_set_forward_pruning(3 * 16);
    SearchSettings[3] = 5;
    SearchSettings[4] = -64;
    search_settings_reset();
    EXPECT_EQ(static_cast<u32>(SearchSettings[0]), (0xffffffffu & OPTION_KEEP_MASK) | OPTION_DEFAULTS);
    EXPECT_EQ(SearchSettings[1], -5);
    EXPECT_EQ(SearchSettings[2], 160);
    EXPECT_EQ(SearchSettings[3], 2);
    EXPECT_EQ(SearchSettings[4], 0);
    search_settings_set_flags(0);
    search_settings_reset();
    EXPECT_EQ(static_cast<u32>(SearchSettings[0]), OPTION_DEFAULTS);
}

TEST(SearchSettings, StoreAndLoadRoundTrip) {
    i32 saved[5];
    search_settings_set_threat_depth(7);
    search_settings_store(saved);
    search_settings_reset();
    EXPECT_EQ(SearchSettings[1], -5);
    search_settings_load(saved);
    EXPECT_EQ(SearchSettings[1], -7);
    search_settings_reset();
}

TEST(Random, Sequence) {
    util_random_seed(0);
    EXPECT_EQ(util_random_next(), 1u);
    EXPECT_EQ(util_random_next(), 0x139420c6u);
    // The key tables are drawn from the same rule.
    util_random_seed(31415925u);
    EXPECT_EQ(util_random_next(), 0xa756500au);
}

TEST(Clocks, ElapsedGrowsFromARestart) {
    time_restart_clocks();
    i64 wall = time_wall_elapsed_ms();
    EXPECT_GE(wall, 0);
    EXPECT_LT(wall, 1000);
    EXPECT_GE(time_cpu_elapsed_ms(), 0);
}

}  // namespace
