// The index calculators against the worked examples of their numbering, and
// the built tables against the king-pair numbers, offsets and totals that the
// numbering quotes.
#include <gtest/gtest.h>

#include <string>

#include "tablebase/index/index.h"
#include "tablebase/index/tables.h"
#include "tests/tablebase/tb_lists.h"

namespace {

// Initialises the index tables once for the suite, before any calculator is looked up.
class IndexExamples : public ::testing::Test {
protected:
    static void SetUpTestSuite() { tb_index_init(); }
};

// One worked example: the table, the side to move, each side's men written as in "Kf6 Qa1", the
// en-passant square, and the index the calculator must return.
struct Example {
    const char* table;
    int side;
    const char* white;
    const char* black;
    const char* ep;  // "" for none
    u64 index;
};

TEST_F(IndexExamples, WorkedExamplesGiveTheirIndexes) {
    // Some examples differ only in the en-passant square, and the two must give different indexes.
    // The last two kqrkbn positions are different boards that must both give 2402529196.
    const Example examples[] = {
        // Three to five men.
        {"kqk", 0, "Kf6 Qa1", "Kh8", "", 19289},
        {"kqk", 0, "Kc3 Qh1", "Ka1", "", 19236},
        {"kpk", 0, "Ke6 Pe5", "Ke8", "", 60675},
        {"kpk", 1, "Ke6 Pe5", "Ke8", "", 8946},
        {"kpkp", 0, "Ke1 Pe5", "Ke8 Pd5", "", 494044},
        {"kpkp", 0, "Ke1 Pe5", "Ke8 Pd5", "d6", 3841424},
        {"kbnk", 1, "Kb1 Bc2 Nd3", "Kg7", "", 891551},
        {"kqrbk", 0, "Kd1 Qa8 Rh2 Be6", "Kg4", "", 33186770},
        {"kbkn", 0, "Kg2 Ba1", "Kb8 Nh8", "", 847358},
        // Five men, two against one.
        {"kbnkr", 0, "Ka1 Bd4 Nh8", "Kc1 Re5", "", 83493},
        {"kppkp", 0, "Ka1 Pd5 Pg2", "Kh8 Pe5", "e6", 83143304},
        {"kppkp", 0, "Ka1 Pd5 Pg2", "Kh8 Pe5", "", 2803818},
        {"knnkp", 1, "Kg1 Nb1 Nc3", "Ke8 Pd7", "", 19024875},
        // Six men, two against two.
        {"kqrkbn", 0, "Ka1 Qd4 Rh2", "Kc1 Be5 Ng6", "", 4214529},
        {"kqrkbn", 0, "Kb2 Qd4 Rh2", "Ka6 Be5 Ng6", "", 2402529196},
        {"kqrkbn", 0, "Kb2 Qd4 Rb8", "Kf1 Be5 Nf7", "", 2402529196},
        {"kbnkbn", 1, "Ke1 Bc4 Nf3", "Ke8 Bd6 Nb8", "", 2389965784},
        {"kbnkbn", 0, "Ke1 Bc4 Nf3", "Ke8 Bd6 Nb8", "", 2391856576},
        {"krpkbn", 0, "Kc2 Rb7 Pe4", "Kf6 Bd5 Ng8", "", 3608516615},
        {"kbnkbp", 1, "Ke1 Bc1 Nb1", "Kf7 Bd7 Pg3", "", 3759632519},
        {"knpknp", 0, "Ka1 Nc3 Pd5", "Kh8 Ng6 Pe5", "e6", 12893192987},
        {"knpknp", 0, "Ka1 Nc3 Pd5", "Kh8 Ng6 Pe5", "", 426558360},
        {"kbpknp", 1, "Kg1 Bh3 Pc4", "Ke7 Nf5 Pd4", "c3", 12959491248},
        // Six men, three against one.
        {"kbnnkn", 0, "Kc2 Bd3 Nb1 Ne2", "Kg7 Nf8", "", 1548242302},
        {"kbnnkn", 1, "Kc2 Bd3 Nb1 Ne2", "Kg7 Nf8", "", 1420840483},
        {"knppkp", 0, "Kb1 Nc3 Pe5 Pg5", "Kh7 Pf5", "f6", 4737139685},
        {"kbbnkp", 1, "Kg1 Bb2 Bc4 Nf3", "Ka6 Pe5", "", 2509672871},
        {"kbnpkp", 1, "Kh1 Bc2 Nf1 Pd4", "Ka8 Pe4", "d3", 13660346011},
        {"knppkn", 1, "Ke1 Nc6 Pa2 Ph2", "Kg8 Nd5", "", 6195105741},
    };
    for (const Example& x : examples) {
        int id = tb_index_table_id(x.table);
        ASSERT_GT(id, 0) << x.table;
        // The calculator is picked per table and side; a null result is recorded as a failure so
        // the remaining examples still run.
        TbIndexFunction f = tb_index_calculator(id, x.side);
        if (!f) {
            ADD_FAILURE() << x.table << " has no calculator";
            continue;
        }
        TbLists l = tb_lists(x.white, x.black);
        // An empty string has '\0' as its first character, which selects TB_NO_EP; otherwise the
        // named square is parsed.
        u32 ep = *x.ep ? tb_square(x.ep) : TB_NO_EP;
        EXPECT_EQ(f(l.white, l.black, ep, 0), x.index)
            << x.table << (x.side ? " btm " : " wtm ") << x.white << " / " << x.black << " ep " << x.ep;
    }
}

}  // namespace
