// Exchange classes, exchange results and hanging values against the values
// the rules fix, and the attack maps that set-up builds on small positions.
#include <gtest/gtest.h>

#include "board/attack.h"
#include "board/game.h"
#include "tests/common/board_check.h"

namespace {

struct ClassCase {
    int index;
    int expected;
    const char* what;
};

// Each index adds up one weight per attacker kind, as the labels read: the last case, one each of
// pawn, knight, rook and king with an x-ray, gives 64 + 16 + 4 + 1 = 85, while heavier mixes land
// on the capped rows such as 127.
TEST(AttackClass, TellingEntries) {
    const ClassCase cases[] = {
        {0, 0, "nothing"},
        {1, 1, "king"},
        {2, 1, "one queen or one x-ray"},
        {3, 2, "king and queen"},
        {7, 3, "queen-rank field caps at three"},
        {16, 4, "rook"},
        {64, 16, "bishop"},
        {256, 16, "knight"},
        {1024, 64, "pawn"},
        {2048, 96, "two pawns"},
        {512 + 128, 64, "two knights, two bishops"},
        {768 + 64, 64, "three knights, one bishop"},
        {1024 + 256 + 192, 104, "pawn, knight, three bishops"},
        {1024 + 512 + 128 + 16, 116, "pawn, two knights, two bishops, rook"},
        {1024 + 768 + 64, 120, "pawn, three knights, one bishop"},
        {2048 + 64, 112, "two pawns and a bishop"},
        {2048 + 256 + 64 + 32, 124, "two pawns, knight, bishop, two rooks"},
        {2048 + 768 + 192 + 16 + 2, 127, "everything, capped"},
        {1024 + 256 + 16 + 2, 64 + 16 + 4 + 1, "one of each below the table rows"},
    };
    // Streaming c.what after the check makes a failing row name itself in the test output.
    for (const ClassCase& c : cases) EXPECT_EQ(ATTACK_CLASS[c.index], c.expected) << c.what;
}

// attack_class builds its index from both weights and xray_weight, and any index at or past
// ATTACK_CLASS_SIZE must read the last entry rather than beyond the table.
TEST(AttackClass, IndexPastTheTableReadsTheLastEntry) {
    AttackEntry e{};
    e.weights = 0xffff;
    e.xray_weight = 0xfe;
    EXPECT_EQ(attack_class(e), ATTACK_CLASS[ATTACK_CLASS_SIZE - 1]);
    // xray_weight is cleared so that weights alone make the index land exactly on the bound.
    e.weights = ATTACK_CLASS_SIZE;  // exactly one past
    e.xray_weight = 0;
    EXPECT_EQ(attack_class(e), ATTACK_CLASS[ATTACK_CLASS_SIZE - 1]);
}

// A pair of attack classes, each 0 to 127, and the EXCHANGE_TABLE entry they select.
struct ExchangeCase {
    int attacker, defender, expected;
    const char* what;
};

TEST(ExchangeTable, Examples) {
    const ExchangeCase cases[] = {
        {64, 0, 0, "pawn against no defence"},
        {64, 4, 16, "pawn against a rook"},
        {64, 127, 16, "pawn against everything"},
        {32, 64, 36, "two minors against a pawn"},
        {32, 5, 24, "two minors against rook and queen"},
        {32, 4, 0, "two minors against a rook"},
        {2, 4, 76, "two queens against a rook"},
        {0, 0, 156, "no attacker"},
        {0, 127, 156, "no attacker, full defence"},
        {1, 64, 156, "king against any defender"},
        {1, 0, 0, "king against no defence"},
    };
    // Rows are 128 wide, one per attacker class, so {64, 4} reads entry 64 * 128 + 4 = 8196.
    for (const ExchangeCase& c : cases)
        EXPECT_EQ(EXCHANGE_TABLE[c.attacker * 128 + c.defender], c.expected) << c.what;
}

// pos is bound once to the root position, so it shows whatever setup_fen set up last; SetUp
// restores the start position before each test.
class BoardFixture : public ::testing::Test {
protected:
    void SetUp() override { game_new_startpos(); }
    Position& pos = root_position();
};

using HangingValues = BoardFixture;

struct HangingCase {
    const char* fen;
    int square;
    i32 expected;
    const char* what;
};

// Square index rank * 8 + file from an algebraic name with no checking, e.g. "e4" gives 3 * 8 + 4
// = 28.
constexpr int sq(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

TEST_F(HangingValues, WorkedValues) {
    const HangingCase cases[] = {
        {"4k3/8/8/3p4/4N3/5P2/8/4K3 w - - 0 1", sq("e4"), 288, "knight: pawn takes, pawn retakes"},
        {"4k3/8/8/8/1n6/3R4/2P5/4K3 w - - 0 1", sq("d3"), 224, "rook: knight takes, pawn retakes"},
        {"k2r4/8/8/8/3Q4/8/8/3R3K w - - 0 1", sq("d4"), 608, "queen: rook against rook"},
        {"k2r4/8/8/8/q2R4/8/8/3R3K w - - 0 1", sq("d4"), 640, "rook: rook and queen against rook"},
        {"k7/8/8/5n2/3N4/8/8/7K w - - 0 1", sq("d4"), 416, "knight attacked by a knight"},
        {"k7/8/8/5n2/3N4/8/8/7K w - - 0 1", sq("f5"), 416, "and the other way"},
        {"k7/8/2p5/3p4/4P3/8/8/7K w - - 0 1", sq("d5"), 0, "pawn attacked by a pawn, defended"},
        {"k7/8/2p5/3p4/4P3/8/8/7K w - - 0 1", sq("e4"), 128, "pawn attacked by a pawn, alone"},
        {"8/8/8/8/3k4/2N5/1P6/7K w - - 0 1", sq("c3"), 0, "only a king attacks, defended"},
        {"8/8/8/8/3k4/2N5/8/7K w - - 0 1", sq("c3"), 416, "only a king attacks, undefended"},
    };
    for (const HangingCase& c : cases) {
        ASSERT_EQ(setup_fen(c.fen), 1) << c.fen;
        EXPECT_EQ(pos.hanging_value[c.square], c.expected) << c.what;
        // hanging_set is indexed by the piece's owner, so the colour of the piece on the square
        // chooses the set.
        int side = pos.piece_colour[c.square];
        // The owner's set must hold the square's bit exactly when its hanging value is above zero.
        EXPECT_EQ((pos.hanging_set[side] & pos.slot_bit[c.square]) != 0, c.expected > 0) << c.what;
        EXPECT_EQ(board_check_consistency(pos), "") << c.fen;
    }
}

TEST_F(HangingValues, SumsOverBothSides) {
    // White's e4 pawn hangs to d5 (128); Black's f5 knight hangs to e4 (416),
    // its d5 pawn is covered by c6 (0).
    ASSERT_EQ(setup_fen("k7/8/2p5/3p1n2/4P3/8/8/7K w - - 0 1"), 1);
    EXPECT_EQ(pos.hanging_value[sq("f5")], 416);
    // hanging_sum adds the hanging values of one side's pieces: Black's 416 for f5 plus 0 for d5.
    EXPECT_EQ(pos.hanging_sum[BLACK], 416);
    EXPECT_EQ(pos.hanging_sum[WHITE], 128);
    EXPECT_EQ(board_check_consistency(pos), "");
}

using AttackMaps = BoardFixture;

TEST_F(AttackMaps, RaysAndXrays) {
    // Rooks doubled on the a-file: a3 is attacked directly by a2, by x-ray from a1.
    ASSERT_EQ(setup_fen("7k/8/8/8/8/8/R7/R6K w - - 0 1"), 1);
    const AttackEntry& a3 = pos.attack_maps[WHITE][sq("a3")];
    // The direct weight is the a2 rook's alone; the a1 rook adds only to xray_weight, and count
    // takes in both.
    EXPECT_EQ(a3.weights, 16);
    EXPECT_EQ(a3.xray_weight, 2);
    EXPECT_EQ(a3.count, 2);
    EXPECT_EQ(a3.direct, pos.slot_bit[sq("a2")]);
    EXPECT_EQ(a3.xray, pos.slot_bit[sq("a1")]);
    // The x-ray runs on up the open file, so it reaches a8 as well.
    EXPECT_EQ(pos.attack_maps[WHITE][sq("a8")].xray, pos.slot_bit[sq("a1")]);

    // A bishop behind a queen x-rays through it ...
    ASSERT_EQ(setup_fen("k7/8/8/8/8/2Q5/1B6/7K w - - 0 1"), 1);
    const AttackEntry& d4 = pos.attack_maps[WHITE][sq("d4")];
    // Only the queen's weight is direct; the bishop shows in xray and raises count to 2.
    EXPECT_EQ(d4.weights, 2);
    EXPECT_EQ(d4.xray, pos.slot_bit[sq("b2")]);
    EXPECT_EQ(d4.count, 2);
    // ... but not through a rook.
    ASSERT_EQ(setup_fen("k7/8/8/8/8/2R5/1B6/7K w - - 0 1"), 1);
    // Neither piece reaches d4: the rook has no diagonal and the bishop has no x-ray through it.
    EXPECT_EQ(pos.attack_maps[WHITE][sq("d4")].count, 0);
    // A pawn stops a rook's ray.
    ASSERT_EQ(setup_fen("k7/8/8/8/8/P7/8/R6K w - - 0 1"), 1);
    // The a3 pawn is still attacked by the rook, but nothing past it on the file is.
    EXPECT_EQ(pos.attack_maps[WHITE][sq("a3")].weights, 16);
    EXPECT_EQ(pos.attack_maps[WHITE][sq("a4")].count, 0);
    EXPECT_EQ(board_check_consistency(pos), "");
}

}  // namespace
