// The evaluation cache: sizing, the round trip of every field, and entries
// that must read as misses.
#include <gtest/gtest.h>

#include "eval/cache.h"

namespace {

struct CacheFixture : ::testing::Test {
    void SetUp() override { ASSERT_EQ(evalcache_alloc(64), 64u * 64); }
    void TearDown() override { evalcache_free(); }
};

TEST_F(CacheFixture, RoundTrip) {
    struct { u16 flags; i32 score; u16 threat; u16 move; } cases[] = {
        {0x1fff, -8192, 0xffff, 0xffff}, {0x0080, 8191, 0, 0}, {0xff80, 0, 700, 0x1234},
        {0x0e80, -1, 1, 1}};
    for (auto c : cases) {
        evalcache_store(BLACK, 0xa5a5a5a5u, 0x12345678u, c.flags, c.score, c.threat, c.move);
        EvalCacheHit hit{};
        ASSERT_TRUE(evalcache_probe(BLACK, 0xa5a5a5a5u, 0x12345678u, &hit));
        EXPECT_EQ(hit.flags, c.flags & 0x1fff);
        EXPECT_EQ(hit.score, c.score);
        EXPECT_EQ(hit.threat_word, c.threat);
        EXPECT_EQ(hit.threat_move, c.move);
    }
    // -8192 is stored as 0 in the upper half of data0.
    evalcache_store(WHITE, 1, 2, 0, -8192, 0, 0);
    EXPECT_EQ(evalcache_entry(WHITE, 2)->data0 >> 16, 0u);
}

TEST_F(CacheFixture, MissesAndSides) {
    evalcache_store(WHITE, 0x11, 0x22, 0x80, 40, 0, 0);
    EvalCacheHit hit{};
    EXPECT_FALSE(evalcache_probe(BLACK, 0x11, 0x22, &hit));    // the other side's table
    EXPECT_FALSE(evalcache_probe(WHITE, 0x12, 0x22, &hit));    // key A differs
    EXPECT_FALSE(evalcache_probe(WHITE, 0x11, 0x22 + 64 * 32, &hit));  // same slot, other key B
    EXPECT_TRUE(evalcache_probe(WHITE, 0x11, 0x22, &hit));
    evalcache_clear();
    EXPECT_FALSE(evalcache_probe(WHITE, 0x11, 0x22, &hit));
}

TEST_F(CacheFixture, TornEntryReadsAsMiss) {
    // Checks of one store with data of another store of the same position, as
    // two threads writing at once can leave it.
    evalcache_store(WHITE, 0x77, 0x99, 0x80, 10, 3, 0);
    EvalCacheEntry first = *evalcache_entry(WHITE, 0x99);
    evalcache_store(WHITE, 0x77, 0x99, 0x80, -20, 5, 0);
    EvalCacheEntry* e = evalcache_entry(WHITE, 0x99);
    EvalCacheHit hit{};
    e->check0 = first.check0;
    EXPECT_FALSE(evalcache_probe(WHITE, 0x77, 0x99, &hit));
    evalcache_store(WHITE, 0x77, 0x99, 0x80, -20, 5, 0);
    e->check1 = first.check1;
    EXPECT_FALSE(evalcache_probe(WHITE, 0x77, 0x99, &hit));
}

TEST_F(CacheFixture, ScoresOutsideTheFieldAreNotStored) {
    evalcache_store(WHITE, 5, 6, 0x80, 100, 0, 0);
    for (i32 score : {8192, -8193, 20000}) {
        evalcache_store(WHITE, 5, 6, 0x80, score, 0, 0);
        EvalCacheHit hit{};
        ASSERT_TRUE(evalcache_probe(WHITE, 5, 6, &hit));
        EXPECT_EQ(hit.score, 100) << score;  // the earlier entry stands
    }
}

TEST_F(CacheFixture, Sizing) {
    evalcache_store(WHITE, 5, 6, 0x80, 100, 0, 0);
    EvalCacheHit hit{};
    // The size in force keeps the tables and their entries.
    EXPECT_EQ(evalcache_alloc(64), 64u * 64);
    EXPECT_TRUE(evalcache_probe(WHITE, 5, 6, &hit));
    EXPECT_EQ(EvalCache.mask, 64u * 32 - 1);
    // A new size starts empty.
    EXPECT_EQ(evalcache_alloc(128), 128u * 64);
    EXPECT_EQ(EvalCache.mask, 128u * 32 - 1);
    EXPECT_FALSE(evalcache_probe(WHITE, 5, 6, &hit));
    // Sizes that give no cache leave none, not a broken one.
    EXPECT_EQ(evalcache_alloc(0), 0u);
    EXPECT_EQ(EvalCache.mask, 0u);
    EXPECT_EQ(EvalCache.size_tag, 0u);
    EXPECT_EQ(evalcache_alloc(1u << 26), 0u);
    EXPECT_EQ(EvalCache.mask, 0u);
    evalcache_clear();  // nothing to clear
    evalcache_free();
    EXPECT_EQ(EvalCache.table[WHITE], nullptr);
}

}  // namespace
