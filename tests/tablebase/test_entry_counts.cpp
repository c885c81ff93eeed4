// Entry counts: the committed data and the program that wrote it against
// every count the published tables fix, and the program's top-down search
// against trying every position.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "tablebase/index/index.h"
#include "tools/tb_entries.h"

namespace {

class EntryCounts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tb_index_init(); }
};

struct Quoted {
    const char* table;
    int side;
    u64 entries;
};

// Entry counts of published files, and index spaces quoted as exactly full.
const Quoted QUOTED[] = {
    {"kpk", 0, 81664},          {"kpk", 1, 84012},          {"knk", 0, 26282},
    {"knk", 1, 28644},          {"krk", 0, 27030},          {"krk", 1, 28644},
    {"kpkp", 0, 3863492},       {"kpkp", 1, 3863492},       {"kppkp", 0, 84219361},
    {"kppkp", 1, 89391280},     {"kqqqk", 0, 12479974},     {"kqqqk", 1, 17472840},
    {"knnknn", 0, 1301488080},  {"knnknn", 1, 1301488080},  {"kqqpkq", 0, 7297961576},
    {"kqqpkq", 1, 8514011520},  {"knnkn", 0, 44118240},     {"knnkn", 1, 48096060},
    {"knpkp", 0, 219921779},    {"kbnkn", 0, 93037200},     {"kbnknn", 0, 2744597400},
    {"knpknp", 0, 12972508017}, {"knpknp", 1, 12972508017}, {"kbnkpp", 0, 6838255224},
    {"kbnnkn", 0, 2560971346},  {"kpppkp", 0, 1196695343},  {"kqrrkp", 0, 8101097520},
};

TEST_F(EntryCounts, CommittedCountsAreThePublishedOnes) {
    for (const Quoted& q : QUOTED) {
        int id = tb_index_table_id(q.table);
        ASSERT_GT(id, 0) << q.table;
        EXPECT_EQ(tb_index_entry_count(id, q.side), q.entries) << q.table << q.side;
    }
}

TEST_F(EntryCounts, TheSearchFindsThePublishedCounts) {
    for (const Quoted& q : QUOTED)
        EXPECT_EQ(tb_entries::entry_count(tb_index_table_id(q.table), q.side), q.entries) << q.table << q.side;
}

// The committed data is still the program's output (every seventh table;
// the sanitizer build fewer).
TEST_F(EntryCounts, CommittedCountsAreTheProgramsOutput) {
#if defined(__SANITIZE_ADDRESS__)
    const int step = 31;
#else
    const int step = 7;
#endif
    for (int id = 1; id < TB_TABLE_COUNT; id += step)
        for (int side = 0; side < 2; ++side)
            EXPECT_EQ(tb_index_entry_count(id, side), tb_entries::entry_count(id, side))
                << TB_TABLE_NAMES[id] << side;
}

// The published tables cut their large files into extents of 2^31 entries
// ("split"): no split table has a side below 2^31 entries, 110 unsplit ones
// have a side of 2^31 or more, and the largest split side takes 17 extents.
TEST_F(EntryCounts, SplitTablesAreTheLargeOnes) {
    const std::string split =
        "krnkbn krbkbn kqnkrn kqnkrb kqbkrn kqbkrb knpkpp knpknp knnknp kbpkpp kbpknp kbpknn kbpkbp "
        "kbnkpp kbnknp kbnkbp kbbknp kbbkbp krpkpp krpknp krpknn krpkbp krpkbn krpkbb krpkrp krnkpp "
        "krnknp krnkbp krnkrp krbkpp krbknp krbkbp krbkrp krrknp krrkbp krrkrp kqpkpp kqpknp kqpknn "
        "kqpkbp kqpkbn kqpkbb kqpkrp kqpkrn kqpkrb kqpkrr kqpkqp kqnkpp kqnknp kqnkbp kqnkrp kqnkqp "
        "kqbkpp kqbknp kqbkbp kqbkrp kqbkqp kqrkpp kqrknp kqrkbp kqrkrp kqrkqp kqqknp kqqkbp kqqkrp "
        "kqqkqp kqbnkq knppkp knnpkp kbppkp kbnpkp kbnnkp kbbpkp kbbnkp krppkp krnpkp krnnkp krbpkp "
        "krbnkp krbbkp krrpkp krrnkp krrbkp kqppkp kqnpkp kqnnkp kqbpkp kqbnkp kqbbkp kqrpkp kqrnkp "
        "kqrbkp kqrrkp kqqpkp kqqnkp kqqbkp kqqrkp knppkn knnpkn kbppkn kbnpkn kbbpkn krppkn krnpkn "
        "krbpkn krrpkn kqppkn kqnpkn kqbpkn kqrpkn kqqpkn knppkb knnpkb kbppkb kbnpkb kbbpkb krppkb "
        "krnpkb krbpkb krrpkb kqppkb kqnpkb kqbpkb kqrpkb kqqpkb knppkr knnpkr kbppkr kbnpkr kbbpkr "
        "krppkr krnpkr krbpkr krrpkr kqppkr kqnpkr kqbpkr kqrpkr kqqpkr knppkq knnpkq kbppkq kbnpkq "
        "kbbpkq krppkq krnpkq krbpkq krrpkq kqppkq kqnpkq kqbpkq kqrpkq kqqpkq";
    const std::string wide =
        "krnknn krnkbb krbknn kqnkrr krnkbn kppkpp knpkpp knnkpp knnknp kbpkpp kbpknp kbpknn kbnkpp "
        "kbnknp kbbknp krpkpp krpknp krpknn krpkbp krpkbn krpkbb krnkpp krnknp krnkbp krbkpp krbknp "
        "krrkpp krrknp kqpkpp kqpkrb kqpkrr kqpkqp kqnkpp kqnkqp kqbkqp kqrkqp kpppkp knppkp kbppkp "
        "kbnpkp kbbpkp krppkp krnpkp krbpkp krrpkp kqppkp kqnpkp kqbpkp kbppkr kbnpkr kbbpkr kpppkq "
        "knppkq kbppkq kbnpkq kbbpkq krppkq krnpkq krbpkq krrpkq kqppkq kqnpkq kqbpkq kqrpkq";
    auto words = [](const std::string& text) {
        std::set<std::string> out;
        std::istringstream in(text);
        for (std::string w; in >> w;) out.insert(w);
        return out;
    };
    const std::set<std::string> split_set = words(split), wide_set = words(wide);
    ASSERT_EQ(split_set.size(), 153u);
    ASSERT_EQ(wide_set.size(), 64u);
    const u64 extent = u64{1} << 31;
    int large_unsplit = 0;
    u64 most_extents = 0;
    for (int id = 1; id < TB_TABLE_COUNT; ++id) {
        const std::string name(TB_TABLE_NAMES[id]);
        const u64 w = tb_index_entry_count(id, 0), b = tb_index_entry_count(id, 1);
        if (split_set.count(name)) {
            EXPECT_GE(std::min(w, b), extent) << name;
            for (u64 n : {w, b}) most_extents = std::max(most_extents, n * (wide_set.count(name) ? 2 : 1) / extent + 1);
        } else {
            large_unsplit += std::max(w, b) >= extent;
        }
    }
    EXPECT_EQ(large_unsplit, 110);
    EXPECT_EQ(most_extents, 17u);
}

// The search against every position of some small tables (every king
// square; the sanitizer build takes the three-men tables only).
TEST_F(EntryCounts, SearchAgreesWithTryingEveryPosition) {
    std::vector<int> ids = {1, 2, 3, 4, 5};
#if !defined(__SANITIZE_ADDRESS__)
    ids.insert(ids.end(), {6, 23});  // kpkp (en passant), knnk
#endif
    for (int id : ids)
        for (int side = 0; side < 2; ++side)
            EXPECT_EQ(tb_entries::brute_force_count(id, side, false), tb_index_entry_count(id, side))
                << TB_TABLE_NAMES[id] << side;
}

}  // namespace
