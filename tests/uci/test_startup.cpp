// Start-up: the hash sizes tried when memory is short, the working directory,
// the Elo table in both directions and the speed measurement's Elo range.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "board/board.h"
#include "board/game.h"
#include "search/hash.h"
#include "search/search.h"
#include "search/time.h"
#include "uci/uci.h"

namespace {

// A stand-in for hash_alloc that records the sizes asked for and succeeds
// only up to a limit.
std::vector<u32> Tried;
u32 Available = 0;
u32 fake_alloc(u32 kb) {
    Tried.push_back(kb);
    return kb <= Available ? kb : 0;
}

TEST(StartupHash, FallsBackThroughSmallerSizes) {
    struct Case {
        u32 request, available;
        std::vector<u32> tried;
        u32 held;
    };
    const Case cases[] = {
        // Memory for 7 MB: 16 MB, three quarters, a half, three eighths.
        {16384, 7 * 1024, {16384, 12288, 8192, 6144}, 6144},
        // Not a power of two: the request, then the largest power of two below.
        {20000, 9000, {20000, 16384, 12288, 8192}, 8192},
        {16384, 16384, {16384}, 16384},
        // Nothing is tried for 0.
        {0, 100000, {}, 0},
    };
    for (const Case& c : cases) {
        Tried.clear();
        Available = c.available;
        EXPECT_EQ(engine_alloc_hash(c.request, fake_alloc), c.held) << c.request;
        EXPECT_EQ(Tried, c.tried) << c.request;
        EXPECT_EQ(HashKbHeld, c.held);
    }
}

TEST(StartupHash, EndsWhenNoSizeCanBeHad) {
    Tried.clear();
    Available = 0;
    EXPECT_EQ(engine_alloc_hash(16384, fake_alloc), 0u);
    ASSERT_FALSE(Tried.empty());
    // A falling sequence that stops at the smallest table instead of looping.
    for (std::size_t i = 1; i < Tried.size(); ++i) EXPECT_LT(Tried[i], Tried[i - 1]);
    EXPECT_GE(Tried.back(), HASH_MIN_KB);
    EXPECT_LT(Tried.size(), 40u);
    EXPECT_EQ(HashKbHeld, 0u);
}

TEST(Startup, WorkingDirectoryIsTheProgramsFolder) {
    char before[PATH_MAX], exe[PATH_MAX], now[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    ASSERT_GT(n, 0);
    exe[n] = 0;
    *std::strrchr(exe, '/') = 0;
    ASSERT_EQ(chdir("/"), 0);
    io_chdir_to_bundle_dir();
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_STREQ(now, exe);
    ASSERT_EQ(chdir(before), 0);
}

TEST(Strength, EloFromRate) {
    const std::pair<u32, i32> cases[] = {
        {0, 850},      {1, 850},       {2, 950},          {3, 1000},        {16, 1250},
        {1024, 2270},  {100000, 2766}, {2097152, 2985},   {2097153, 2985},  {UINT32_MAX, 2985},
    };
    for (auto [rate, elo] : cases) EXPECT_EQ(strength_elo_from_rate(rate), elo) << rate;
}

TEST(Strength, RateFromElo) {
    const std::pair<i32, u32> cases[] = {
        {INT32_MIN, 1}, {850, 1},        {851, 1},     {1250, 16},   {2000, 199},
        {2270, 1024},   {2985, 2097152}, {3000, 2097152}, {INT32_MAX, 2097152},
    };
    for (auto [elo, rate] : cases) EXPECT_EQ(strength_rate_from_elo(elo), rate) << elo;
    for (u32 r = 2; r <= (1u << 21); r <<= 1)
        EXPECT_EQ(strength_rate_from_elo(strength_elo_from_rate(r)), r) << r;
}

TEST(Strength, MeasurementSetsTheEloRangeAndANewGame) {
    if (HashSizeKb == 0) {
        ASSERT_NE(engine_hash_alloc(1024), 0u);
    }
    u32 limits_before[GO_LIMIT_WORDS];
    limits_set_movetime(1234);
    limits_get(limits_before);
    engine_calibrate(1);
    u32 limits_after[GO_LIMIT_WORDS];
    limits_get(limits_after);
    EXPECT_TRUE(std::equal(limits_before, limits_before + GO_LIMIT_WORDS, limits_after));
    EXPECT_EQ(UciEloMin, 1250);
    EXPECT_EQ(UciElo, 2270);
    EXPECT_EQ(UciEloMax, strength_elo_from_rate(static_cast<u32>(CalibratedNps)));
    EXPECT_EQ(search_node_count(), 0u);
    EXPECT_EQ(GamePly, 1);
    EXPECT_EQ(GameFromSetup, 0);
    EXPECT_EQ(SearchState, SEARCH_STATE_IDLE);
    limits_reset();
    hash_free_tables();
}

}  // namespace
