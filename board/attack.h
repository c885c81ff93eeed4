// Incremental attack maps of both sides and the hanging values derived from
// them: the exchange tables, the per-type add/remove functions and the ray
// repairs that make and unmake call for vacated, occupied or retyped squares.
#pragma once

#include <array>

#include "board/board.h"

// --- exchange classes -----------------------------------------------------
// An attack class 0-127 stands for a sequence of capturing pieces, cheapest
// first: bit 6 one pawn, bits 4-5 minor pieces, bits 2-3 rooks, bits 0-1
// pieces of queen rank (queen, king or an x-ray attacker).
inline constexpr int ATTACK_CLASS_SIZE = 3072;

// Base class of the attackers beyond the queen-rank field. Sequences with a
// pawn and four or more minor pieces, or with two pawns, no longer fit the
// class bits and take one of these rows (by rooks 0-3) instead.
inline constexpr int ATTACK_CLASS_ROWS[6][4] = {
    {104, 108, 112, 116}, {112, 116, 120, 124}, {120, 124, 124, 126},
    {124, 126, 126, 127}, {96, 100, 104, 108},  {126, 127, 127, 127},
};
// Row by (knights, bishops): one pawn (used when n + b >= 4), two pawns.
inline constexpr int ATTACK_CLASS_ONE_PAWN_ROW[4][4] = {
    {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 2}, {0, 2, 2, 3}};
inline constexpr int ATTACK_CLASS_TWO_PAWN_ROW[4][4] = {
    {4, 1, 1, 2}, {1, 2, 2, 3}, {1, 2, 2, 3}, {2, 3, 3, 5}};

constexpr int attack_class_base(int p, int n, int b, int r) {
    if (p == 0) return 16 * (n + b) + 4 * r;
    if (p == 1 && n + b <= 3) return 64 + 16 * (n + b) + 4 * r;
    if (p == 1) return ATTACK_CLASS_ROWS[ATTACK_CLASS_ONE_PAWN_ROW[n][b]][r];
    return ATTACK_CLASS_ROWS[ATTACK_CLASS_TWO_PAWN_ROW[n][b]][r];
}

constexpr std::array<u8, ATTACK_CLASS_SIZE> make_attack_class() {
    std::array<u8, ATTACK_CLASS_SIZE> t{};
    for (int i = 0; i < ATTACK_CLASS_SIZE; ++i) {
        int p = (i >> 10) & 3, n = (i >> 8) & 3, b = (i >> 6) & 3, r = (i >> 4) & 3, low = i & 15;
        int high = (low + 1) / 2;
        int c = attack_class_base(p, n, b, r) + (high < 3 ? high : 3);
        t[i] = static_cast<u8>(c < 127 ? c : 127);
    }
    return t;
}
// By attack weight word plus x-ray weight.
inline constexpr auto ATTACK_CLASS = make_attack_class();

// Values of the capturing pieces in the exchange, in units of 8.
inline constexpr int EXCHANGE_PAWN = 16, EXCHANGE_MINOR = 52, EXCHANGE_ROOK = 80,
                     EXCHANGE_QUEEN = 156;

struct ExchangeSequence {
    int value[10];
    int length;
};

constexpr ExchangeSequence exchange_sequence(int c) {
    ExchangeSequence s{};
    for (int i = 0; i < (c >> 6); ++i) s.value[s.length++] = EXCHANGE_PAWN;
    for (int i = 0; i < ((c >> 4) & 3); ++i) s.value[s.length++] = EXCHANGE_MINOR;
    for (int i = 0; i < ((c >> 2) & 3); ++i) s.value[s.length++] = EXCHANGE_ROOK;
    for (int i = 0; i < (c & 3); ++i) s.value[s.length++] = EXCHANGE_QUEEN;
    return s;
}

// The defender to move, the attacker's piece i - 1 on the square, the
// defender's piece j next; each side may stop instead of recapturing.
constexpr int exchange_defender_gain(const ExchangeSequence& a, const ExchangeSequence& d, int i,
                                     int j);
constexpr int exchange_attacker_gain(const ExchangeSequence& a, const ExchangeSequence& d, int i,
                                     int j) {
    if (i >= a.length) return 0;
    int g = -d.value[j - 1] + exchange_defender_gain(a, d, i + 1, j);
    return g < 0 ? g : 0;
}
constexpr int exchange_defender_gain(const ExchangeSequence& a, const ExchangeSequence& d, int i,
                                     int j) {
    if (j >= d.length) return 0;
    int g = a.value[i - 1] + exchange_attacker_gain(a, d, i, j + 1);
    return g > 0 ? g : 0;
}

using ExchangeTable = std::array<u8, 128 * 128>;
constexpr ExchangeTable make_exchange_table() {
    ExchangeTable t{};
    for (int ac = 0; ac < 128; ++ac) {
        ExchangeSequence a = exchange_sequence(ac);
        for (int dc = 0; dc < 128; ++dc)
            t[ac * 128 + dc] = static_cast<u8>(
                a.length == 0 ? EXCHANGE_QUEEN : exchange_defender_gain(a, exchange_sequence(dc), 1, 0));
    }
    return t;
}
// [attacker class * 128 + defender class]: what the owner of the attacked
// piece wins back in the exchange, in units of 8 (156 when nobody attacks).
inline constexpr ExchangeTable EXCHANGE_TABLE = make_exchange_table();

static_assert(ATTACK_CLASS[0] == 0 && ATTACK_CLASS[1] == 1 && ATTACK_CLASS[2] == 1);
static_assert(ATTACK_CLASS[16] == 4 && ATTACK_CLASS[64] == 16 && ATTACK_CLASS[256] == 16);
static_assert(ATTACK_CLASS[1024] == 64 && ATTACK_CLASS[2048] == 96);
static_assert(EXCHANGE_TABLE[64 * 128 + 0] == 0 && EXCHANGE_TABLE[64 * 128 + 127] == 16);
static_assert(EXCHANGE_TABLE[32 * 128 + 64] == 36 && EXCHANGE_TABLE[32 * 128 + 5] == 24);

// Class of an attack entry; an index past the table (many promoted pieces on
// one square) reads its last entry.
inline int attack_class(const AttackEntry& e) {
    u32 index = static_cast<u32>(e.weights) + e.xray_weight;
    return ATTACK_CLASS[index < ATTACK_CLASS_SIZE ? index : ATTACK_CLASS_SIZE - 1];
}

// Material a piece of the given type is expected to lose on a square, given
// the enemy's and its own side's entries there; kings are never asked.
inline i32 attack_hanging_value(int type, const AttackEntry& enemy, const AttackEntry& own) {
    if (enemy.weights == 0) return 0;
    i32 won_back = 8 * EXCHANGE_TABLE[attack_class(enemy) * 128 + attack_class(own)];
    i32 value = PIECE_VALUES[type];
    return won_back < value ? value - won_back : 0;
}

// --- map updates -----------------------------------------------------------
// Adds or removes every direct and x-ray attack of the piece on a square to
// the attacker's map; the victim side is the attacker's enemy.
using AttackUpdate = void (*)(Position& pos, int victim, int square, AttackEntry* map);

void attack_add_pawn(Position& pos, int victim, int square, AttackEntry* map);
void attack_add_knight(Position& pos, int victim, int square, AttackEntry* map);
void attack_add_bishop(Position& pos, int victim, int square, AttackEntry* map);
void attack_add_rook(Position& pos, int victim, int square, AttackEntry* map);
void attack_add_queen(Position& pos, int victim, int square, AttackEntry* map);
void attack_add_king(Position& pos, int victim, int square, AttackEntry* map);
void attack_remove_pawn(Position& pos, int victim, int square, AttackEntry* map);
void attack_remove_knight(Position& pos, int victim, int square, AttackEntry* map);
void attack_remove_bishop(Position& pos, int victim, int square, AttackEntry* map);
void attack_remove_rook(Position& pos, int victim, int square, AttackEntry* map);
void attack_remove_queen(Position& pos, int victim, int square, AttackEntry* map);
void attack_remove_king(Position& pos, int victim, int square, AttackEntry* map);

// By piece type; entries 0 and 1 are both the pawn's.
inline constexpr std::array<AttackUpdate, 7> ATTACK_ADD_BY_TYPE = {
    attack_add_pawn, attack_add_pawn, attack_add_knight, attack_add_bishop,
    attack_add_rook, attack_add_queen, attack_add_king};
inline constexpr std::array<AttackUpdate, 7> ATTACK_REMOVE_BY_TYPE = {
    attack_remove_pawn, attack_remove_pawn, attack_remove_knight, attack_remove_bishop,
    attack_remove_rook, attack_remove_queen, attack_remove_king};

// The piece on an occupied square changed type: repairs side c's slider rays
// that continue through it. Masks are SLIDE_MASK of the old and the new type.
void attack_retype_square(Position& pos, int c, AttackEntry* map, int square, int old_mask,
                          int new_mask);
// The square has just become empty; c's slider rays through it are extended.
void attack_open_square(Position& pos, int c, AttackEntry* map, int square, int mask);
// The square has just become occupied; c's slider rays through it are cut.
void attack_block_square(Position& pos, int c, AttackEntry* map, int square, int mask);

// The ray repairs are needed only when a slider or an x-ray of the map
// reaches the square.
inline bool attack_rays_touch(const AttackEntry& e) {
    return ((e.weights & 0xff) | e.xray_weight) > 1;
}

// Rebuilds both maps from the board and marks every piece dirty.
void attack_rebuild_all(Position& pos, int side_to_move);

// Recomputes the hanging values of the dirty pieces, White first.
void attack_update_hanging(Position& pos);
