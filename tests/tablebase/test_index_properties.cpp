// What every numbering promises: one index per position up to the board
// symmetries it folds, every index below the side's entry count, the same
// index for a position and its mirror images (and for colours reversed
// through invert), en passant only where both sides have pawns.
#include <gtest/gtest.h>

#include <unordered_map>
#include <vector>

#include "tablebase/index/index.h"
#include "tests/tablebase/tb_sample.h"
#include "tools/tb_entries.h"

namespace {

class IndexProperties : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tb_index_init(); }
};

bool ep_table(int id) {
    const TbMaterial m = tb_material(TB_TABLE_NAMES[id]);
    return m.count[0][TB_TYPE_PAWN] > 0 && m.count[1][TB_TYPE_PAWN] > 0;
}

bool pawn_table(int id) { return tb_material(TB_TABLE_NAMES[id]).pawns; }

// Indexes against position keys: a collision of two keys, or two indexes for
// one key, is a fault.
struct InjectivityCheck {
    std::unordered_map<u64, u64> key_of_index;
    std::unordered_map<u64, u64> index_of_key;
    int faults = 0;

    void add(const char* table, int side, u64 index, u64 key) {
        auto [at, fresh] = key_of_index.emplace(index, key);
        if (!fresh && at->second != key && faults++ < 5)
            ADD_FAILURE() << table << (side ? " btm" : " wtm") << ": index " << index << " for two positions";
        auto [back, new_key] = index_of_key.emplace(key, index);
        if (!new_key && back->second != index && faults++ < 5)
            ADD_FAILURE() << table << (side ? " btm" : " wtm") << ": one position, indexes " << back->second
                          << " and " << index;
    }
};

// Every position of a three-men table that can arise: the numbering is one
// to one up to its symmetries and ends where the entry count says.
TEST_F(IndexProperties, ThreeMenNumberingsAreOneToOne) {
    for (int id = 1; id <= 5; ++id)
        for (int side = 0; side < 2; ++side) {
            InjectivityCheck check;
            u64 highest = 0;
            TbPosition p = tbp_empty(id, side);
            int type = 0;
            while (p.count[0][type] == 0) ++type;
            for (u32 a = 0; a < 64; ++a)
                for (u32 b = 0; b < 64; ++b)
                    for (u32 s = 0; s < 64; ++s) {
                        p.lists[0][15] = a;
                        p.lists[1][15] = b;
                        tbp_square(p, 0, type, 0) = s;
                        if (!tbp_legal(p)) continue;
                        u64 index = tbp_index(id, p);
                        highest = std::max(highest, index);
                        check.add(TB_TABLE_NAMES[id].data(), side, index, tb_position_key(p, pawn_table(id)));
                    }
            EXPECT_EQ(check.faults, 0) << TB_TABLE_NAMES[id];
            EXPECT_EQ(highest + 1, tb_index_entry_count(id, side)) << TB_TABLE_NAMES[id] << side;
        }
}

// Positions around random anchors: each anchor with one man (or king) moved
// over every square, seen through a random symmetry of the table. Neighbours
// in one dimension are where an off-by-one in a count shows.
void sample_family(TbFamily family, int per_family, u64 seed) {
    std::vector<std::pair<int, int>> sides;
    for (int id = 1; id < TB_TABLE_COUNT; ++id)
        if (tb_layout(id, 0).family == family)
            for (int side = 0; side < 2; ++side) sides.push_back({id, side});
    const int per_side = (per_family + static_cast<int>(sides.size()) - 1) / static_cast<int>(sides.size());
    Rng rng{seed};
    int total = 0;
    for (auto [id, side] : sides) {
        const char* name = TB_TABLE_NAMES[id].data();
        const bool pawns = pawn_table(id);
        const u64 entries = tb_index_entry_count(id, side);
        TbIndexFunction f = tb_index_calculator(id, side);
        InjectivityCheck check;
        int seen = 0;
        while (seen < per_side) {
            TbPosition anchor = tb_random_position(rng, id, side, ep_table(id) && rng.chance(40));
            // The man to move over the board: a king or any other man, but not
            // the pawns of an en-passant capture.
            std::vector<u32*> movable = {&anchor.lists[0][15], &anchor.lists[1][15]};
            for (int c = 0; c < 2; ++c)
                for (int t = 0; t < TB_TYPES; ++t)
                    for (int j = 0; j < anchor.count[c][t]; ++j) {
                        u32& s = tbp_square(anchor, c, t, j);
                        bool capture = anchor.ep != TB_NO_EP && t == TB_TYPE_PAWN &&
                                       (s == (side == 0 ? anchor.ep - 8 : anchor.ep + 8) ||
                                        tbp_attacks(side, TB_TYPE_PAWN, s, anchor.ep, 0));
                        if (!capture) movable.push_back(&s);
                    }
            u32* man = movable[static_cast<std::size_t>(rng.below(static_cast<int>(movable.size())))];
            const u32 home = *man;
            for (u32 s = 0; s < 64; ++s) {
                *man = s;
                if (!tbp_legal(anchor)) continue;
                TbPosition image = tb_transform(anchor, tb_random_symmetry(rng, pawns));
                u64 index = f(image.lists[0], image.lists[1], image.ep, 0);
                EXPECT_LT(index, entries) << name << (side ? " btm" : " wtm");
                check.add(name, side, index, tb_position_key(image, pawns));
                ++seen;
            }
            *man = home;
            if (check.faults) break;
        }
        total += seen;
        EXPECT_EQ(check.faults, 0) << name << (side ? " btm" : " wtm");
    }
    EXPECT_GE(total, per_family);
}

constexpr int SAMPLES_PER_FAMILY = 100000;

TEST_F(IndexProperties, ThreeToFiveMenSamplesAreOneToOneAndInRange) {
    sample_family(TbFamily::THREE_TO_FIVE, SAMPLES_PER_FAMILY, 0x1111);
}
TEST_F(IndexProperties, FiveMenTwoAgainstOneSamplesAreOneToOneAndInRange) {
    sample_family(TbFamily::FIVE_TWO_AGAINST_ONE, SAMPLES_PER_FAMILY, 0x2222);
}
TEST_F(IndexProperties, SixMenPawnlessTwoAgainstTwoSamplesAreOneToOneAndInRange) {
    sample_family(TbFamily::SIX_TWO_TWO_PIECES, SAMPLES_PER_FAMILY, 0x3333);
}
TEST_F(IndexProperties, SixMenPawnsTwoAgainstTwoSamplesAreOneToOneAndInRange) {
    sample_family(TbFamily::SIX_TWO_TWO_PAWNS, SAMPLES_PER_FAMILY, 0x4444);
}
TEST_F(IndexProperties, SixMenPawnlessThreeAgainstOneSamplesAreOneToOneAndInRange) {
    sample_family(TbFamily::SIX_THREE_ONE_PIECES, SAMPLES_PER_FAMILY, 0x5555);
}
TEST_F(IndexProperties, SixMenPawnsThreeAgainstOneSamplesAreOneToOneAndInRange) {
    sample_family(TbFamily::SIX_THREE_ONE_PAWNS, SAMPLES_PER_FAMILY, 0x6666);
}

// Mirror images share an index: all eight without pawns, except that with
// both kings on one long diagonal the reflection in that diagonal is a
// position of its own; the file mirror with pawns. Colours reversed through
// invert give the index of the rank-flipped position. Every side of every
// table, en-passant positions included.
TEST_F(IndexProperties, MirrorImagesAndReversedColoursShareTheIndex) {
    Rng rng{0x7777};
    for (int id = 1; id < TB_TABLE_COUNT; ++id)
        for (int side = 0; side < 2; ++side) {
            const char* name = TB_TABLE_NAMES[id].data();
            TbIndexFunction f = tb_index_calculator(id, side);
            const bool pawns = pawn_table(id);
            const int positions = tb_layout(id, 0).family == TbFamily::THREE_TO_FIVE ? 200 : 20;
            for (int n = 0; n < positions; ++n) {
                TbPosition p = tb_random_position(rng, id, side, ep_table(id) && n % 4 == 0);
                const u64 index = f(p.lists[0], p.lists[1], p.ep, 0);
                if (pawns) {
                    TbPosition m = tb_transform(p, 2);
                    EXPECT_EQ(f(m.lists[0], m.lists[1], m.ep, 0), index) << name << side;
                    TbPosition flipped = tb_transform(p, 4);
                    EXPECT_EQ(f(flipped.lists[0], flipped.lists[1], flipped.ep, 1), index) << name << side;
                    continue;
                }
                const u32 a = p.lists[0][15], b = p.lists[1][15];
                const bool main_diagonal = tb_file(a) == tb_rank(a) && tb_file(b) == tb_rank(b);
                const bool anti_diagonal = tb_file(a) + tb_rank(a) == 7 && tb_file(b) + tb_rank(b) == 7;
                // The reflection in the kings' diagonal: transpose, or
                // rotate a half turn and transpose.
                const int own = main_diagonal ? 1 : anti_diagonal ? 7 : -1;
                for (int symmetry = 1; symmetry < 8; ++symmetry) {
                    TbPosition q = tb_transform(p, symmetry);
                    u64 other = f(q.lists[0], q.lists[1], q.ep, 0);
                    if (own < 0) {
                        EXPECT_EQ(other, index) << name << side << " symmetry " << symmetry;
                    } else {
                        TbPosition r = tb_transform(p, own);
                        u64 reflected = f(r.lists[0], r.lists[1], r.ep, 0);
                        EXPECT_TRUE(other == index || other == reflected) << name << side;
                        if (tb_position_key(r, false) != tb_position_key(p, false)) {
                            EXPECT_NE(reflected, index) << name << side;
                        }
                    }
                }
            }
        }
}

// Tables without pawns on both sides take no en-passant square.
TEST_F(IndexProperties, OnlyPawnsOnBothSidesReadTheEpSquare) {
    Rng rng{0x8888};
    for (int id = 1; id < TB_TABLE_COUNT; ++id) {
        if (ep_table(id)) continue;
        for (int side = 0; side < 2; ++side) {
            TbIndexFunction f = tb_index_calculator(id, side);
            for (int n = 0; n < 5; ++n) {
                TbPosition p = tb_random_position(rng, id, side, false);
                u64 index = f(p.lists[0], p.lists[1], TB_NO_EP, 0);
                for (u32 ep : {16u, 21u, 40u, 47u})
                    EXPECT_EQ(f(p.lists[0], p.lists[1], ep, 0), index) << TB_TABLE_NAMES[id] << side;
                if (!pawn_table(id)) {
                    EXPECT_EQ(f(p.lists[0], p.lists[1], TB_NO_EP, 1), index) << TB_TABLE_NAMES[id] << side;
                }
            }
        }
    }
}

// A symmetric table has one file: its Black-to-move numbering is the White
// one with the colours exchanged (and the ranks flipped where pawns are).
TEST_F(IndexProperties, SymmetricTablesNumberBlackToMoveAsWhiteWithColoursExchanged) {
    Rng rng{0x9999};
    int tables = 0;
    for (int id = 1; id < TB_TABLE_COUNT; ++id) {
        if (!tb_material(TB_TABLE_NAMES[id]).symmetric) continue;
        ++tables;
        EXPECT_EQ(tb_index_entry_count(id, 1), tb_index_entry_count(id, 0)) << TB_TABLE_NAMES[id];
        for (int n = 0; n < 40; ++n) {
            TbPosition p = tb_random_position(rng, id, 1, ep_table(id) && n % 2 == 0);
            for (int invert = 0; invert < 2; ++invert) {
                u64 black = tb_index_calculator(id, 1)(p.lists[0], p.lists[1], p.ep, invert);
                u64 white = tb_index_calculator(id, 0)(p.lists[1], p.lists[0], p.ep,
                                                       pawn_table(id) ? 1 - invert : invert);
                EXPECT_EQ(black, white) << TB_TABLE_NAMES[id];
            }
        }
    }
    EXPECT_EQ(tables, 19);
}

TEST_F(IndexProperties, RowZeroHasNoCalculator) {
    EXPECT_EQ(tb_index_calculator(0, 0), nullptr);
    EXPECT_EQ(tb_index_calculator(0, 1), nullptr);
    EXPECT_EQ(tb_index_entry_count(0, 0), 0u);
    for (int id = 1; id < TB_TABLE_COUNT; ++id)
        for (int side = 0; side < 2; ++side) EXPECT_NE(tb_index_calculator(id, side), nullptr);
}

}  // namespace
