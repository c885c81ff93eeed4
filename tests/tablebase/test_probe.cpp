// The probe on real positions with small tables of known bytes and a
// calculator of the test's own that records what it is given: the stored
// values turned into moves to mate, colours reversed through the trie,
// symmetric tables, the en-passant square, the bitmap of failed materials,
// the hit count, and the kppkp entries stored wrong.
#include <cstring>

#include "board/board.h"
#include "tests/tablebase/tb_fixture.h"

namespace {

struct CalculatorCall {
    u32 white[16];
    u32 black[16];
    u32 ep;
    i32 invert;
    int calls;
};
CalculatorCall Last;

// The index is the square of the table's White rook, knight or pawn.
template <int SLOT>
u64 square_of(const u32* white, const u32* black, u32 ep, i32 invert) {
    std::memcpy(Last.white, white, sizeof Last.white);
    std::memcpy(Last.black, black, sizeof Last.black);
    Last.ep = ep;
    Last.invert = invert;
    ++Last.calls;
    return white[SLOT];
}

class TbProbe : public TbFiles {
protected:
    i32 score = 0;
    void SetUp() override {
        TbFiles::SetUp();
        Last = {};
    }
    // Probes a FEN; 1 and the score, or 0.
    int probe(const char* fen) {
        char text[128];
        std::snprintf(text, sizeof text, "%s", fen);
        EXPECT_TRUE(fen_parse(text)) << fen;
        Position& pos = root_position();
        score = 12345;
        return tb_probe_position(&pos, static_cast<i32>(pos.side_to_move), &score);
    }
};

// krk with White to move: the entry of the rook's square.
TEST_F(TbProbe, StoredBytesBecomeMovesToMate) {
    const int krk = use_entries("krk", 64, 64);
    TbDescriptors[krk].index_function[0] = square_of<TB_SLOT_ROOK>;
    TbDescriptors[krk].index_function[1] = square_of<TB_SLOT_ROOK>;
    std::vector<u8> file(64, 0);
    struct Case {
        const char* fen;  // the rook on square 0..7
        u8 stored;
        int result;
        i32 score;
    };
    const Case cases[] = {
        {"4k3/8/8/8/8/4K3/8/R7 w - - 0 1", 0, 1, 0},
        {"4k3/8/8/8/8/4K3/8/1R6 w - - 0 1", 126, 1, 1},
        {"4k3/8/8/8/8/4K3/8/2R5 w - - 0 1", 1, 1, 126},
        {"4k3/8/8/8/8/4K3/8/3R4 w - - 0 1", 0x80, 1, 127},
        {"4k3/8/8/8/8/4K3/8/4R3 w - - 0 1", 0x81, 1, -126},
        {"4k3/8/8/8/8/4K3/8/5R2 w - - 0 1", 0x82, 1, 0},  // mated now reads as a draw
        {"4k3/8/8/8/8/4K3/8/6R1 w - - 0 1", 0xff, 1, -125},
        {"4k3/8/8/8/8/4K3/8/7R w - - 0 1", 127, 0, 12345},
    };
    for (int i = 0; i < 8; ++i) file[i] = cases[i].stored;
    write("krk.nbw", file);
    write("krk.nbb", file);
    ASSERT_EQ(setup_tables(dir), 1);
    TbHits = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(probe(c.fen), c.result) << c.fen;
        EXPECT_EQ(score, c.score) << c.fen;
        EXPECT_EQ(Last.invert, 0);
        EXPECT_EQ(Last.ep, TB_NO_EP);
    }
    EXPECT_EQ(TbHits, 7u);
    // The unknown entry cleared the bit of krk with White to move (signature
    // 23): the next such probe stops before the calculator. Black to move
    // (33) is still tried.
    EXPECT_EQ(TbAvailability[23 / 8] & (1 << (23 % 8)), 0);
    int calls = Last.calls;
    EXPECT_EQ(probe("4k3/8/8/8/8/4K3/8/R7 w - - 0 1"), 0);
    EXPECT_EQ(Last.calls, calls);
    EXPECT_EQ(probe("4k3/8/8/8/8/4K3/8/R7 b - - 0 1"), 1);
    EXPECT_EQ(Last.calls, calls + 1);
    EXPECT_EQ(TbHits, 8u);
    // Setting the tables up again makes every material worth a try.
    ASSERT_EQ(setup_tables(dir), 1);
    EXPECT_EQ(probe("4k3/8/8/8/8/4K3/8/R7 w - - 0 1"), 1);
}

// The rook on Black's side: the trie gives -krk, the table's White is the
// board's Black, the side becomes White and the calculator inverts.
TEST_F(TbProbe, ColoursReversedThroughTheTrie) {
    const int krk = use_entries("krk", 64, 64);
    TbDescriptors[krk].index_function[0] = square_of<TB_SLOT_ROOK>;
    std::vector<u8> file(64, 0);
    file[56] = 120;  // mate in 7
    write("krk.nbw", file);
    ASSERT_EQ(setup_tables(dir), 1);
    EXPECT_EQ(probe("r3k3/8/8/8/8/8/8/4K3 b - - 0 1"), 1);
    EXPECT_EQ(score, 7);
    EXPECT_EQ(Last.invert, 1);
    EXPECT_EQ(Last.white[TB_SLOT_ROOK], 56u);
    EXPECT_EQ(Last.white[TB_SLOT_KING], 60u);
    EXPECT_EQ(Last.black[TB_SLOT_KING], 4u);
    // White to move there needs the Black-to-move file, which is missing.
    int calls = Last.calls;
    EXPECT_EQ(probe("r3k3/8/8/8/8/8/8/4K3 w - - 0 1"), 0);
    EXPECT_EQ(Last.calls, calls);
}

// knkn is symmetric: Black to move reads the White-to-move file through the
// Black-to-move calculator.
TEST_F(TbProbe, SymmetricTablesServeBothSides) {
    const int knkn = use_entries("knkn", 64, 64);
    TbDescriptors[knkn].index_function[1] = square_of<TB_SLOT_KNIGHT>;
    std::vector<u8> file(64, 0);
    file[1] = 2;  // mate in 127 - 2
    write("knkn.nbw", file);
    ASSERT_EQ(setup_tables(dir), 1);
    EXPECT_EQ(probe("4k3/8/8/8/8/8/8/1N2K1n1 b - - 0 1"), 1);
    EXPECT_EQ(score, 125);
    EXPECT_EQ(Last.invert, 0);
    EXPECT_EQ(Last.black[TB_SLOT_KNIGHT], 6u);
}

// kpkp holds its material as -id: with White to move the Black-to-move file
// is read with colours reversed, and the en-passant square goes to the
// calculator as it stands on the board.
TEST_F(TbProbe, EnPassantSquareReachesTheCalculator) {
    const int kpkp = use_entries("kpkp", 64, 64);
    TbDescriptors[kpkp].index_function[1] = square_of<TB_SLOT_PAWN>;
    std::vector<u8> file(64, 0);
    file[35] = 127 - 3;
    write("kpkp.nbb", file);
    ASSERT_EQ(setup_tables(dir), 1);
    EXPECT_EQ(probe("4k3/8/8/3pP3/8/8/8/4K3 w - d6 0 1"), 1);
    EXPECT_EQ(score, 3);
    EXPECT_EQ(Last.ep, 43u);
    EXPECT_EQ(Last.invert, 1);
    EXPECT_EQ(Last.white[TB_SLOT_PAWN], 35u);
    EXPECT_EQ(Last.black[TB_SLOT_PAWN], 36u);
}

// With no cache entry every registered probe fails and clears its bit; a
// six-men signature lies near the end of the bitmap.
TEST_F(TbProbe, NoCacheMeansNoResult) {
    const int knnknn = use_entries("knnknn", 64, 64);
    TbDescriptors[knnknn].index_function[1] = square_of<TB_SLOT_KNIGHT>;
    write("knnknn.nbw", std::vector<u8>(64, 1));
    ASSERT_EQ(setup_tables(dir), 1);
    ASSERT_EQ(TbAvailabilityBytes, 5000u);
    std::vector<u8> small(100);
    tb_set_cache_size(small.data(), 100);
    EXPECT_EQ(probe("4k3/8/8/8/8/8/8/NN2K1nn b - - 0 1"), 0);
    EXPECT_EQ(Last.calls, 1);
    const u32 signature = 31166;  // Black to move, two knights each
    EXPECT_EQ(TbAvailability[signature / 8] & (1 << (signature % 8)), 0);
    EXPECT_EQ(probe("4k3/8/8/8/8/8/8/NN2K1nn b - - 0 1"), 0);
    EXPECT_EQ(Last.calls, 1);
    tb_set_cache_size(nullptr, 0);
}

TEST_F(TbProbe, KppkpEntriesStoredWrong) {
    const int kppkp = use_entries("kppkp", 100, 100);
    write("kppkp.nbb", std::vector<u8>(100, 0));
    ASSERT_EQ(setup_tables(dir), 1);
    for (u64 index :
         {56802428ull, 56811076ull, 56849992ull, 56858640ull, 59592489ull, 67775659ull, 71071628ull})
        EXPECT_EQ(tb_probe_table(kppkp, 1, index), -32639) << index;
    EXPECT_EQ(tb_probe_table(kppkp, 1, 56802429), TB_SCORE_UNKNOWN);
    EXPECT_EQ(tb_probe_table(kppkp, 1, 99), 0);
    EXPECT_EQ(tb_probe_table(kppkp, 0, 56802428), TB_SCORE_UNKNOWN);
}

}  // namespace
