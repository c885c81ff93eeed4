// Our generator against an independent tablebase: every legal position of
// the three-men tables, both sides to move, must have Gaviota's verdict and
// its distance to mate.
#include <gtb-probe.h>
#include <gtest/gtest.h>

#include <string>

#include "tools/tbgen/generate.h"

namespace {

class Gaviota : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        paths_ = tbpaths_init();
        paths_ = tbpaths_add(paths_, GAVIOTA_TABLES);
        tb_init(0, tb_CP4, paths_);
        tbcache_init(1 << 22, 0);
    }
    static void TearDownTestSuite() {
        tbcache_done();
        tb_done();
        paths_ = tbpaths_done(paths_);
    }
    // The position's value in our encoding (plies for the side to move, odd
    // a win, even a loss; GEN_DRAW), GEN_BROKEN when Gaviota has no answer.
    static u16 probe(const GenTable& t, const GenPos& pos) {
        constexpr unsigned char TYPE[] = {tb_NOPIECE, tb_PAWN, tb_KNIGHT, tb_BISHOP, tb_ROOK, tb_QUEEN, tb_KING};
        unsigned sq[2][GEN_MAX_MEN + 1];
        unsigned char pc[2][GEN_MAX_MEN + 1];
        int count[2] = {0, 0};
        for (int i = 0; i < t.men.count; ++i) {
            const int c = t.men.colour[i];
            sq[c][count[c]] = pos.sq[static_cast<size_t>(i)];
            pc[c][count[c]++] = TYPE[t.men.type[i]];
        }
        for (int c = 0; c < 2; ++c) sq[c][count[c]] = tb_NOSQUARE, pc[c][count[c]] = tb_NOPIECE;
        unsigned info = 0, plies = 0;
        if (!tb_probe_hard(pos.side == WHITE ? tb_WHITE_TO_MOVE : tb_BLACK_TO_MOVE, tb_NOSQUARE, tb_NOCASTLE,
                           sq[WHITE], sq[BLACK], pc[WHITE], pc[BLACK], &info, &plies))
            return GEN_BROKEN;
        if (info == tb_DRAW) return GEN_DRAW;
        if (info != tb_WMATE && info != tb_BMATE) return GEN_BROKEN;
        return static_cast<u16>(plies);
    }
    static const char** paths_;
};
const char** Gaviota::paths_ = nullptr;

TEST_F(Gaviota, EveryThreeMenPositionMatches) {
    for (const char* name : {"kqk", "krk", "kbk", "knk", "kpk"}) {
        std::string error;
        const GenTable* t = gen_solve(name, &error);
        ASSERT_NE(t, nullptr) << error;
        long checked = 0, wrong = 0;
        std::string examples;
        GenPos pos;
        for (int side = 0; side < 2; ++side)
            for (int wk = 0; wk < 64; ++wk)
                for (int bk = 0; bk < 64; ++bk)
                    for (int man = 0; man < 64; ++man) {
                        pos.sq = {static_cast<u8>(wk), static_cast<u8>(bk), static_cast<u8>(man)};
                        pos.side = static_cast<u8>(side);
                        if (!gen_legal(t->men, pos)) continue;
                        const u16 ours = gen_table_value(*t, pos), theirs = probe(*t, pos);
                        ++checked;
                        if (ours != theirs && ++wrong <= 5)
                            examples += gen_fen(*t, pos) + ": ours " + std::to_string(ours) + " plies, Gaviota " +
                                        std::to_string(theirs) + "\n";
                    }
        // Every placement of three men with either side to move, less the
        // illegal ones.
        EXPECT_GT(checked, 300000) << name;
        EXPECT_EQ(wrong, 0) << name << "\n" << examples;
    }
}

}  // namespace
