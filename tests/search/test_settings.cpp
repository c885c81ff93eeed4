// Settings words, clocks and the random sequence.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <thread>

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

i64 ms_between(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

// Each clock counts at least the time slept or spun since the restart, and
// the wall clock no more than the library's steady clock saw around the
// restart: twice, so that the second count must start at the second restart.
// A millisecond either way for rounding (the wall clock is the time of day,
// slewed apart from the steady clock; one set meanwhile would break this).
TEST(Clocks, ElapsedGrowsFromARestart) {
    using std::chrono::steady_clock;
    constexpr i64 SLEEP_MS = 60;
    for (int round = 0; round < 2; ++round) {
        const steady_clock::time_point before = steady_clock::now();
        time_restart_clocks();
        std::this_thread::sleep_for(std::chrono::milliseconds(SLEEP_MS));
        const i64 wall = time_wall_elapsed_ms();
        const i64 around = ms_between(before, steady_clock::now());
        EXPECT_GE(wall, SLEEP_MS - 1) << round;
        EXPECT_LE(wall, around + 1) << round;
    }
    // The processor clock against the library's clock of the process's
    // processor time, over a spin of 40 ms of it however long that takes,
    // after another such spin that the restart must leave out.
    auto cpu_ms = [](std::clock_t a, std::clock_t b) { return static_cast<i64>((b - a) * 1000 / CLOCKS_PER_SEC); };
    constexpr i64 SPIN_MS = 40;
    auto spin = [&] {
        const std::clock_t from = std::clock();
        volatile u32 sink = 0;
        while (cpu_ms(from, std::clock()) < SPIN_MS)
            for (u32 i = 0; i < 10000; ++i) sink = sink + i;
    };
    spin();
    const std::clock_t start = std::clock();
    time_restart_clocks();
    spin();
    const i64 cpu = time_cpu_elapsed_ms();
    const i64 around = cpu_ms(start, std::clock());
    // It counts user time only; a little of the spin may be booked as system time.
    EXPECT_GE(cpu, SPIN_MS / 2);
    EXPECT_LE(cpu, around + 1);
}

}  // namespace
