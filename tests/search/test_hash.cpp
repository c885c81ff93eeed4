// Transposition table: store and probe, bounds, mate distances, generations,
// replacement within a bucket, learned entries, clearing, sizing and hashfull.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "board/board.h"
#include "search/hash.h"
#include "search/history.h"
#include "search/search.h"
#include "search/settings.h"
#include "uci/uci.h"

namespace {

// A board with a white pawn on every square of rank 2 and a black pawn on
// every square of rank 7: single pawn steps are possible moves for both sides.
void set_pawn_board(Position& pos) {
    std::memset(&pos, 0, sizeof pos);
    for (int s = 0; s < 64; ++s) pos.piece_colour[s] = NO_COLOUR;
    for (int f = 0; f < 8; ++f) {
        pos.piece_type[8 + f] = PAWN;
        pos.piece_colour[8 + f] = WHITE;
        pos.piece_type[48 + f] = PAWN;
        pos.piece_colour[48 + f] = BLACK;
    }
}

Move white_step(int file) { return make_move(8 + file, 16 + file); }

class HashTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_pawn_board(pos);
        ASSERT_EQ(engine_hash_alloc(64), 64u);  // 32 KB of table: 1024 entries a side
        TtGeneration = 1;
        TransTable.written_count = 0;
        RootResultFlags = 0;
        search_settings_set_flags(OPTION_DEFAULTS & ~OPTION_RETAIN_HASH);
    }
    void TearDown() override {
        hash_free_tables();
        search_settings_reset();
    }
    void key(u32 a, u32 b) {
        pos.key_a = a;
        pos.key_b = b;
    }
    struct Probe {
        u32 flags;
        i32 score, depth;
        Move move;
    };
    Probe probe(int side = WHITE, i32 ply = 2) {
        Probe p{0, -1, -1, 0xffff};
        p.flags = hash_probe(pos, side, &p.score, &p.depth, ply, &p.move);
        return p;
    }
    static inline Position pos;
};

TEST_F(HashTest, StoreThenProbeGivesBackEveryField) {
    struct Case {
        u32 bound;
        i32 score, depth;
        Move move;
    };
    const Case cases[] = {
        {TT_BOUND_EXACT, 37, 5, white_step(4)},
        {TT_BOUND_LOWER, -500, 1, white_step(0)},
        {TT_BOUND_UPPER, 7800, 63, 0},
        {TT_BOUND_EXACT | TT_FLAG_MATE_THREAT, -7800, 0, white_step(7)},
    };
    u32 b = 0x1000;
    for (const Case& c : cases) {
        key(0xabc00000u + b, b);
        hash_store(pos, WHITE, c.bound | TtGeneration, c.score, 0, c.depth, 4, c.move);
        Probe p = probe(WHITE, 9);
        EXPECT_EQ(p.flags, c.bound | TtGeneration) << c.score;
        EXPECT_EQ(p.score, c.score);
        EXPECT_EQ(p.depth, c.depth);
        EXPECT_EQ(p.move, c.move);
        // The other side to move has a table of its own.
        EXPECT_EQ(probe(BLACK).flags, 0u);
        b += 0x100;
    }
}

TEST_F(HashTest, MateScoresAreStoredAsDistancesFromTheNode) {
    key(1, 2);
    hash_store(pos, WHITE, TT_BOUND_EXACT | TtGeneration, MATE_SCORE - 5, 0, 3, 3, 0);
    // Stored as 8192 - 3 (bit 4 set), read back at ply 7 as 8192 - 9 with the
    // depth made 62 until the root has seen a mate.
    Probe p = probe(WHITE, 7);
    EXPECT_EQ(p.score, MATE_SCORE - 9);
    EXPECT_EQ(p.depth, 62);
    EXPECT_EQ(p.flags & TT_FLAG_MATE, TT_FLAG_MATE);
    RootResultFlags = ROOT_RESULT_MATE_SEEN;
    EXPECT_EQ(probe(WHITE, 7).depth, 3);

    key(3, 4);
    hash_store(pos, WHITE, TT_BOUND_UPPER | TtGeneration, 4 - 8193, 0, 2, 2, 0);
    EXPECT_EQ(probe(WHITE, 2).score, 4 - 8193);
    EXPECT_EQ(probe(WHITE, 4).score, 6 - 8193);
}

TEST_F(HashTest, EarlierGenerationsCountOnlyWhenLearnedOrRetained) {
    key(10, 20);
    hash_store(pos, WHITE, TT_BOUND_EXACT | TtGeneration, 100, 0, 4, 2, 0);
    key(11, 24);
    hash_store(pos, WHITE, TT_BOUND_EXACT | TtGeneration, MATE_SCORE - 3, 0, 4, 2, 0);
    key(12, 28);
    hash_store(pos, WHITE, TT_BOUND_EXACT | TT_FLAG_LEARNED, 50, 70, 4, 1, 0);
    hash_advance_generation();

    key(10, 20);
    EXPECT_EQ(probe().flags, 0u);
    key(12, 28);
    EXPECT_NE(probe().flags, 0u);

    search_settings_set_flags(OPTION_DEFAULTS | OPTION_RETAIN_HASH);
    key(11, 24);
    EXPECT_EQ(probe().flags, 0u);  // mate scores are never retained
    key(10, 20);
    u32 written = TransTable.written_count;
    Probe p = probe();
    EXPECT_EQ(p.flags, TT_BOUND_EXACT | TtGeneration);  // refreshed by the hit
    EXPECT_EQ(TransTable.written_count, written + 1);
    search_settings_set_flags(OPTION_DEFAULTS & ~OPTION_RETAIN_HASH);
    EXPECT_EQ(probe().score, 100);  // now current without Retain Hash
}

TEST_F(HashTest, GenerationRunsFromOneToSevenAndWraps) {
    const u8 expected[] = {2, 3, 4, 5, 6, 7, 1, 2};
    for (u8 g : expected) {
        hash_advance_generation();
        EXPECT_EQ(TtGeneration, g);
    }
}

TEST_F(HashTest, AMissingMoveTurnsTheHitIntoAMiss) {
    key(5, 6);
    // A white move from an empty square: not possible on this board.
    hash_store(pos, WHITE, TT_BOUND_EXACT | TtGeneration, 10, 0, 2, 2, make_move(27, 35));
    Probe p = probe();
    EXPECT_EQ(p.flags, 0u);
    EXPECT_EQ(p.move, 0);
}

TEST_F(HashTest, ShallowerStoreKeepsDataButInstallsADeeperMove) {
    key(7, 8);
    hash_store(pos, WHITE, TT_BOUND_LOWER | TtGeneration, 200, 0, 6, 2, white_step(1));
    // Depth 4 loses on both halves: data and move stay.
    hash_store(pos, WHITE, TT_BOUND_EXACT | TtGeneration, -30, 0, 4, 2, white_step(2));
    Probe p = probe();
    EXPECT_EQ(p.score, 200);
    EXPECT_EQ(p.move, white_step(1));
    // An entry stored without a move has move depth 0: a shallower store keeps
    // its score and bound but installs its move.
    key(9, 12);
    hash_store(pos, WHITE, TT_BOUND_EXACT | TtGeneration, 300, 0, 6, 2, 0);
    hash_store(pos, WHITE, TT_BOUND_UPPER | TtGeneration, -1, 0, 2, 2, white_step(3));
    p = probe();
    EXPECT_EQ(p.score, 300);
    EXPECT_EQ(p.flags, TT_BOUND_EXACT | TtGeneration);
    EXPECT_EQ(p.depth, 6);
    EXPECT_EQ(p.move, white_step(3));
}

TEST_F(HashTest, ReplacementPrefersOldGenerationsThenTheSmallestFlagsWord) {
    // Keys with the same word B share a bucket.
    const u32 b = 0x40;
    const i32 depths[4] = {5, 2, 7, 3};
    for (int k = 0; k < 4; ++k) {
        key(100 + k, b);
        hash_store(pos, WHITE, TT_BOUND_EXACT | TtGeneration, k, 0, depths[k], 2, 0);
    }
    EXPECT_EQ(TransTable.written_count, 4u);
    // Same generation: the shallowest (key 101) goes.
    key(200, b);
    hash_store(pos, WHITE, TT_BOUND_UPPER | TtGeneration, 9, 0, 1, 2, 0);
    key(101, b);
    EXPECT_EQ(probe().flags, 0u);
    key(100, b);
    EXPECT_NE(probe().flags, 0u);

    // A new generation: old entries go before current ones, even deep ones.
    hash_advance_generation();
    key(300, b);
    hash_store(pos, WHITE, TT_BOUND_EXACT | TtGeneration, 1, 0, 1, 2, 0);
    key(301, b);
    hash_store(pos, WHITE, TT_BOUND_EXACT | TtGeneration, 1, 0, 1, 2, 0);
    search_settings_set_flags(OPTION_DEFAULTS | OPTION_RETAIN_HASH);
    key(200, b);
    EXPECT_EQ(probe().flags, 0u);
    key(103, b);
    EXPECT_EQ(probe().flags, 0u);
    key(102, b);  // depth 7 survives
    EXPECT_NE(probe().flags, 0u);
}

TEST_F(HashTest, LearnedEntriesGiveWayOnlyToLearnedStores) {
    const u32 b = 0x80;
    const i32 depths[4] = {9, 3, 12, 6};
    for (int k = 0; k < 4; ++k) {
        key(500 + k, b);
        hash_store(pos, WHITE, TT_BOUND_EXACT | TT_FLAG_LEARNED, 10 * k, 40 + k, depths[k], 1,
                   white_step(k));
    }
    // An ordinary store of a learned position keeps the learned data and move.
    key(502, b);
    hash_store(pos, WHITE, TT_BOUND_EXACT | TtGeneration, -99, 0, 40, 2, white_step(6));
    Probe p = probe();
    EXPECT_EQ(p.score, 20);
    EXPECT_EQ(p.move, white_step(2));
    // A full bucket of learned entries loses the smallest flags word (depth 3).
    key(600, b);
    hash_store(pos, WHITE, TT_BOUND_LOWER | TtGeneration, 5, 0, 1, 2, 0);
    key(501, b);
    EXPECT_EQ(probe().flags, 0u);
    key(600, b);
    EXPECT_EQ(probe().score, 5);
}

TEST_F(HashTest, ClearingKeepsLearnedEntriesUnlessAllAreCleared) {
    key(1, 0x100);
    hash_store(pos, WHITE, TT_BOUND_EXACT | TtGeneration, 1, 0, 1, 2, 0);
    key(2, 0x200);
    hash_store(pos, BLACK, TT_BOUND_EXACT | TT_FLAG_LEARNED, 2, 5, 1, 1, 0);
    History[7] = 99;
    HistoryTried[7] = 50;
    root_position().killer1[3] = 77;

    hash_clear(0);
    key(1, 0x100);
    EXPECT_EQ(probe(WHITE).flags, 0u);
    key(2, 0x200);
    EXPECT_EQ(probe(BLACK).score, 2);
    EXPECT_EQ(History[7], 0);
    EXPECT_EQ(HistoryTried[7], 1);
    EXPECT_EQ(root_position().killer1[3], 0);

    hash_clear(1);
    EXPECT_EQ(probe(BLACK).flags, 0u);
}

TEST_F(HashTest, TwentyMegabytesSplitAsDocumented) {
    ASSERT_EQ(engine_hash_alloc(20480), 20480u);
    EXPECT_EQ(HashSizeKb, 20480u);
    EXPECT_EQ(TtSizeKb, 12288u);
    EXPECT_EQ(TransTable.entry_count, 393216u);
    EXPECT_EQ(TransTable.index_mask, 524284u);
    EXPECT_EQ(TransTable.fold_offset, 262144u);
    for (TtEntry* table : TransTable.tables)
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table) % TT_ALIGNMENT, 0u);
    // A key whose index lies past the table folds back inside it.
    key(42, 0x7fffc);
    hash_store(pos, WHITE, TT_BOUND_EXACT | TtGeneration, 12, 0, 1, 2, 0);
    const TtEntry& e = TransTable.tables[WHITE][0x7fffc - 262144];
    EXPECT_EQ(e.check_b ^ e.data_lo, 0x7fffcu);
    EXPECT_EQ(probe().score, 12);
}

TEST_F(HashTest, HashfullCountsEntriesTakenIntoTheGeneration) {
    TransTable.written_count = 31;  // as a new search leaves it
    for (u32 k = 0; k < 33; ++k) {
        key(k, k * 4);
        hash_store(pos, WHITE, TT_BOUND_EXACT | TtGeneration, 0, 0, 1, 2, 0);
    }
    EXPECT_EQ(TransTable.written_count, 64u);
    EXPECT_EQ(hash_full_permille(), 64u * 1000 / (32 * 64));
    hash_free_tables();
    EXPECT_EQ(hash_full_permille(), 0u);
}

TEST(HashFallback, SizesStepDownAndStopAtTheSmallest) {
    struct Case {
        u32 kb;
        u32 sizes[8];
    };
    const Case cases[] = {
        {16384, {12288, 8192, 6144, 4096, 3072, 2048, 1536, 1024}},
        {20480, {16384, 12288, 8192, 6144, 4096, 3072, 2048, 1536}},
    };
    for (const Case& c : cases) {
        u32 n = c.kb, quarter = 0;
        for (u32 expected : c.sizes) {
            n = hash_fallback_size(c.kb, n, &quarter);
            EXPECT_EQ(n, expected) << c.kb;
        }
    }
    // The tail never repeats a size and ends with 0 below the smallest size.
    u32 n = 16, quarter = 0, previous = 17, steps = 0;
    while (n != 0) {
        EXPECT_LT(n, previous);
        EXPECT_GE(n, HASH_MIN_KB);
        previous = n;
        n = hash_fallback_size(16, n, &quarter);
        ++steps;
    }
    EXPECT_LT(steps, 10u);
    EXPECT_EQ(engine_hash_alloc(1), 0u);
    EXPECT_EQ(HashSizeKb, 0u);
}

TEST(HashResize, ObtainsTheRequestedSize) {
    EXPECT_EQ(engine_resize_hash(0), 0u);
    EXPECT_EQ(engine_resize_hash(1024), 1024u);
    EXPECT_EQ(HashKbHeld, 1024u);
    EXPECT_EQ(TtSizeKb, 512u);
    hash_free_tables();
}

}  // namespace
