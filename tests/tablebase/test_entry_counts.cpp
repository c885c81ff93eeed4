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

// The fixture builds the index tables once for the whole suite, before any test reads an entry
// count, an index space or a calculator.
class EntryCounts : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tb_index_init(); }
};

// A table name, a side (each loop here uses 0 or 1) and the count expected for that side.
struct Quoted {
    const char* table;
    int side;
    // Sixty-four bits because several quoted counts pass 2^32, such as 12972508017 for knpknp.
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

// Checks the committed counts against the published ones, table by table and side by side.
TEST_F(EntryCounts, CommittedCountsAreThePublishedOnes) {
    for (const Quoted& q : QUOTED) {
        int id = tb_index_table_id(q.table);
        // Table ids start at 1 (every loop over tables starts there), so an id of 0 or below means
        // the name was not found, and the test stops at once.
        ASSERT_GT(id, 0) << q.table;
        EXPECT_EQ(tb_index_entry_count(id, q.side), q.entries) << q.table << q.side;
    }
}

// Recomputes each quoted count with the program's search rather than reading the committed data,
// so both sources must agree with the same published figure.
TEST_F(EntryCounts, TheSearchFindsThePublishedCounts) {
    for (const Quoted& q : QUOTED)
        EXPECT_EQ(tb_entries::entry_count(tb_index_table_id(q.table), q.side), q.entries) << q.table << q.side;
}

// Index spaces the numbering quotes; for some sides the file ends before
// the space does.
TEST_F(EntryCounts, IndexSpacesAreTheQuotedOnes) {
    // Some spaces are larger than the entry counts quoted above. For kbnkn side 0 the space is
    // 93037260 but the entries are 93037200, leaving 60 indexes past the file's end; for kppkp
    // side 0 the figures are 84219362 against 84219361.
    const Quoted spaces[] = {
        {"kpkp", 0, 3863492},         {"knnkn", 0, 44118240},       {"knnkn", 1, 48096060},
        {"kbnkn", 0, 93037260},       {"knpkp", 0, 219921779},      {"kppkp", 0, 84219362},
        {"kppkp", 1, 89391280},       {"knnknn", 0, 1301488080},    {"kbnknn", 0, 2744599170},
        {"krbkrb", 0, 5644742400},    {"knpknp", 0, 12972508017},   {"knpknp", 1, 12972508017},
        {"kbnkpp", 0, 6838256352},    {"kbnkpp", 1, 6395615340},    {"kbnnkn", 0, 2560971464},
        {"kbnnkn", 1, 2837667540},    {"krbnkn", 1, 5675335080},    {"krbnkq", 1, 5535621900},
        {"kpppkp", 0, 1196695344},    {"kqrrkp", 0, 8101429056},    {"krbnkp", 1, 17634524160},
        {"kbnpkb", 1, 18096480000},
    };
    for (const Quoted& q : spaces) {
        int id = tb_index_table_id(q.table);
        EXPECT_EQ(tb_entries::index_space(id, q.side), q.entries) << q.table << q.side;
    }
    // Over every table and both sides, the committed count can never exceed the index space, since
    // the file holds at most one entry per index.
    for (int id = 1; id < TB_TABLE_COUNT; ++id)
        for (int side = 0; side < 2; ++side)
            EXPECT_LE(tb_index_entry_count(id, side), tb_entries::index_space(id, side)) << TB_TABLE_NAMES[id];
}

// The en-passant positions of every table with pawns on both sides: the
// normal positions' count and the block after them, as the numbering
// composes them.
TEST_F(EntryCounts, EnPassantBlocksFollowTheNormalPositions) {
    constexpr int P = TB_KIND_PAWN;
    constexpr u64 PAIRS = TB_PAWN_PAIRS;
    // Maps a piece letter to the kind number used to index the TbPositionCount arrays; any letter
    // other than n, b, r or q gives 1.
    auto kind = [](char c) { return c == 'n' ? 2 : c == 'b' ? 3 : c == 'r' ? 4 : c == 'q' ? 5 : 1; };
    int tables = 0;
    for (int id = 1; id < TB_TABLE_COUNT; ++id) {
        const std::string name(TB_TABLE_NAMES[id]);
        // The second king splits the name into white's men and black's men. For "knpkp", k is 3,
        // so w is "np" and b is "p".
        const std::size_t k = name.find('k', 1);
        const std::string w = name.substr(1, k - 1), b = name.substr(k + 1);
        // Only tables with a pawn on each side have an en-passant block, so every other table is
        // skipped.
        if (w.find('p') == std::string::npos || b.find('p') == std::string::npos) continue;
        ++tables;
        // x and y are the kinds of white's first two men (y is 0 when white has one), and z is the
        // kind of black's first man.
        const int x = kind(w[0]), y = w.size() > 1 ? kind(w[1]) : 0, z = kind(b[0]);
        u64 white = 0, black = 0;
        if (name == "kpkp") {
            // Each formula is a count of normal positions times a factor, plus an en-passant
            // block. kpkp gives the same total for both sides to move.
            white = black = u64{TbPositionCount1[P]} * 47 + PAIRS * 14;
        } else if (b == "p" && w == "pp") {
            white = u64{TbPositionCount2[P][P]} * 46 + PAIRS * 616;
            black = u64{TbPositionCount1[P]} * 1081 + PAIRS * 616;
        } else if (b == "p" && w.size() == 2) {
            white = u64{TbPositionCount2[x][P]} * 47 + u64{TbPositionCount1[x]} * 14;
            black = u64{TbPositionCount1[P]} * 2820 + PAIRS * 812;
        } else if (b == "pp" && w == "pp") {
            white = black = u64{TbPositionCount2[P][P]} * 1035 + PAIRS * 26488;
        } else if (b == "pp") {
            white = u64{TbPositionCount2[x][P]} * 1081 + u64{TbPositionCount1[x]} * 616;
            black = u64{TbPositionCount2[P][P]} * 2714 + PAIRS * 35112;
        } else if (b.size() == 2) {
            white = u64{TbPositionCount2[x][P]} * 2773 + u64{TbPositionCount1[x]} * 798;
            black = u64{TbPositionCount2[z][P]} * 2773 + u64{TbPositionCount1[z]} * 798;
        } else if (w == "ppp") {
            white = u64{TbPositionCount3[P][P][P]} * 45 + PAIRS * 13244;
            black = u64{TbPositionCount1[P]} * 16215 + PAIRS * 946 * 14;
        } else if (w[1] == 'p') {
            white = u64{TbPositionCount3[x][P][P]} * 46 + u64{TbPositionCount1[x]} * 616;
            black = u64{TbPositionCount1[P]} * 63779 + PAIRS * 2508 * 14;
        } else {
            white = u64{TbPositionCount3[x][y][P]} * 47 + u64{TbPositionCount2[x][y]} * 14;
            black = u64{TbPositionCount1[P]} * (x == y ? 83190 : 166380) + PAIRS * (x == y ? 1653 : 3306) * 14;
        }
        EXPECT_EQ(tb_entries::index_space(id, 0), white) << name;
        EXPECT_EQ(tb_entries::index_space(id, 1), black) << name;
    }
    // Expects 36 tables with pawns on both sides, so each one is reached exactly once by the
    // branches above.
    EXPECT_EQ(tables, 1 + 5 + 15 + 15);
}

// The committed data is still the program's output (every seventh table;
// the sanitizer build fewer).
TEST_F(EntryCounts, CommittedCountsAreTheProgramsOutput) {
#if defined(__SANITIZE_ADDRESS__)
    const int step = 31;
#else
    const int step = 7;
#endif
    // With a step of 7 the ids checked are 1, 8, 15, and so on.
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
    // Splits on whitespace into a set, so a repeated name would shrink the set and fail the size
    // checks below.
    auto words = [](const std::string& text) {
        std::set<std::string> out;
        std::istringstream in(text);
        for (std::string w; in >> w;) out.insert(w);
        return out;
    };
    const std::set<std::string> split_set = words(split), wide_set = words(wide);
    ASSERT_EQ(split_set.size(), 153u);
    ASSERT_EQ(wide_set.size(), 64u);
    // An extent is 2^31 = 2147483648 entries; for a wide table the entry count is doubled before
    // dividing.
    const u64 extent = u64{1} << 31;
    int large_unsplit = 0;
    u64 most_extents = 0;
    for (int id = 1; id < TB_TABLE_COUNT; ++id) {
        const std::string name(TB_TABLE_NAMES[id]);
        const u64 w = tb_index_entry_count(id, 0), b = tb_index_entry_count(id, 1);
        if (split_set.count(name)) {
            // Both sides of a split table must reach a full extent, not just the larger side.
            EXPECT_GE(std::min(w, b), extent) << name;
            // Counts a side's extents as its entry count (doubled when wide) divided by 2^31, plus
            // one. A narrow side of 3000000000 entries gives 1 + 1 = 2; a wide one gives
            // 6000000000 / 2147483648 = 2, plus one, so 3.
            for (u64 n : {w, b}) most_extents = std::max(most_extents, n * (wide_set.count(name) ? 2 : 1) / extent + 1);
        } else {
            // The comparison adds 1 when the larger side of an unsplit table reaches 2^31 entries.
            large_unsplit += std::max(w, b) >= extent;
        }
    }
    EXPECT_EQ(large_unsplit, 110);
    EXPECT_EQ(most_extents, 17u);
}

// The search against every position of some small tables (every king
// square; the sanitizer build takes the three-men tables only).
TEST_F(EntryCounts, SearchAgreesWithTryingEveryPosition) {
    // Tables 1 to 5 are always tried.
    std::vector<int> ids = {1, 2, 3, 4, 5};
#if !defined(__SANITIZE_ADDRESS__)
    ids.insert(ids.end(), {6, 23});  // kpkp (en passant), knnk
#endif
    // Enumerates every position of the table and side and requires the committed count exactly.
    for (int id : ids)
        for (int side = 0; side < 2; ++side)
            EXPECT_EQ(tb_entries::brute_force_count(id, side, false), tb_index_entry_count(id, side))
                << TB_TABLE_NAMES[id] << side;
}

}  // namespace
