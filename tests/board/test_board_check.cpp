// The consistency checker must notice each kind of damage it claims to check,
// and accept what the rules allow (corner keys of lost castling rights).
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "board/game.h"
#include "tests/common/board_check.h"

namespace {

constexpr int sq(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

// The position has castling rights and an en-passant square, so the checks on keys, rights and en
// passant have something to test.
TEST(BoardCheck, NoticesDamage) {
    ASSERT_EQ(setup_fen("r3k2r/pp3ppp/2n5/3pP3/8/2N5/PP3PPP/R3K2R w KQkq d6 0 1"), 1);
    const Position& root = root_position();
    ASSERT_EQ(board_check_consistency(root), "");

    // A label shown on failure and a change that breaks one field the checker covers.
    struct Damage {
        const char* what;
        std::function<void(Position&)> apply;
    } damages[] = {
        {"attack weight", [](Position& p) { p.attack_maps[WHITE][sq("d4")].weights += 1024; }},
        {"attack count", [](Position& p) { p.attack_maps[BLACK][sq("e4")].count += 1; }},
        {"x-ray set", [](Position& p) { p.attack_maps[WHITE][sq("h3")].xray |= 4; }},
        {"hanging value", [](Position& p) { p.hanging_value[sq("e5")] += 8; }},
        {"hanging sum", [](Position& p) { p.hanging_sum[BLACK] += 1; }},
        {"hanging set", [](Position& p) { p.hanging_set[WHITE] ^= p.slot_bit[sq("a2")]; }},
        {"material", [](Position& p) { p.material[WHITE] -= 128; }},
        {"signature", [](Position& p) { p.material_signature[BLACK] += 0x10000; }},
        {"key B", [](Position& p) { p.key_b ^= 1; }},
        {"key A beyond corners", [](Position& p) { p.key_a ^= ZOBRIST_SQUARE_KEYS[sq("e4")]; }},
        {"live piece in a wrong set", [](Position& p) { p.pawns[WHITE] |= p.slot_bit[sq("c3")]; }},
        {"pawn rank set", [](Position& p) { p.pawns_by_rank[BLACK][4] = 0; }},
        {"pawn file", [](Position& p) { p.pawn_file(WHITE, 8) = 1; }},
        {"en passant nobody can take", [](Position& p) { p.ep_square = static_cast<u8>(sq("a6")); }},
        {"slot bit", [](Position& p) { p.slot_bit[sq("c6")] <<= 1; }},
        {"map owner", [](Position& p) { p.own_side ^= 1; }},
    };
    auto copy = std::make_unique<Position>();
    // Each change is made on a fresh copy of the root, so damages never pile up, and each alone
    // must draw a non-empty message.
    for (const Damage& d : damages) {
        *copy = root;
        d.apply(*copy);
        EXPECT_NE(board_check_consistency(*copy), "") << d.what;
    }
    // A right lost to a rook capture leaves its corner key in place.
    *copy = root;
    copy->key_a ^= ZOBRIST_SQUARE_KEYS_ORIGINAL[sq("h8")];
    EXPECT_EQ(board_check_consistency(*copy), "");
}

TEST(BoardCheck, ComparisonNamesTheField) {
    ASSERT_EQ(setup_fen("4k3/8/8/8/8/8/4P3/4K3 w - - 0 1"), 1);
    auto copy = std::make_unique<Position>();
    *copy = root_position();
    // board_compare_restored gives an empty string for equal positions and otherwise text that
    // begins with the name of the differing field.
    EXPECT_EQ(board_compare_restored(root_position(), *copy), "");
    copy->last_gain = 99;     // exempt
    copy->dirty_set[0] = 5;  // exempt
    EXPECT_EQ(board_compare_restored(root_position(), *copy), "");
    copy->attack_maps[BLACK][3].count = 7;
    // rfind with position 0 is a prefix test: the message must start with "attack_maps".
    EXPECT_EQ(board_compare_restored(root_position(), *copy).rfind("attack_maps", 0), 0u);
}

}  // namespace
