// Helpers shared by the positional evaluation and the king-safety, pin and
// hanging-piece routines: exchange lookups on the attack maps, the threat
// slots and the escape value of an attacked piece. Internal to eval/.
#pragma once

#include "board/attack.h"
#include "board/board.h"
#include "eval/eval.h"

// Attack class of a weight sum; sums past the table (many promoted pieces
// on one square) read its last entry.
inline int exchange_class(i32 index) {
    if (index < 0) index = 0;
    if (index >= ATTACK_CLASS_SIZE) index = ATTACK_CLASS_SIZE - 1;
    return ATTACK_CLASS[index];
}
// What the owner of an attacked piece wins back, in score units, with the
// attackers' and defenders' weight sums given.
inline i32 exchange_won_back(i32 attackers, i32 defenders) {
    return 8 * EXCHANGE_TABLE[exchange_class(attackers) * 128 + exchange_class(defenders)];
}
inline i32 weight_sum(const AttackEntry& e) { return e.weights + e.xray_weight; }

constexpr std::array<u16, 64> make_king_attack_penalty() {
    constexpr u16 start[16] = {0, 1, 3, 6, 10, 16, 25, 38, 57, 85, 113, 141, 169, 197, 225, 256};
    std::array<u16, 64> t{};
    for (int i = 0; i < 64; ++i) {
        int v = i < 16 ? start[i] : 256 + 32 * (i - 15);
        t[i] = static_cast<u16>(v < 640 ? v : 640);
    }
    return t;
}
// By the zone pressure / 8.
inline constexpr auto KING_ATTACK_PENALTY = make_king_attack_penalty();
static_assert(KING_ATTACK_PENALTY[15] == 256 && KING_ATTACK_PENALTY[16] == 288 &&
              KING_ATTACK_PENALTY[27] == 640 && KING_ATTACK_PENALTY[63] == 640);

// Penalty for the pressure on a king zone (pressure / 8); indexes outside
// the table read its nearest entry.
inline i32 king_attack_penalty(int index) {
    return KING_ATTACK_PENALTY[index < 0 ? 0 : index > 63 ? 63 : index];
}

// Records a threat of value v against a side's pieces in its two threat
// slots (largest first).
inline void threat_slots_add(Position& pos, int side, i32 v) {
    i32* slot = pos.threat_slots[side];
    if (v > slot[0]) {
        slot[1] = slot[0];
        slot[0] = v;
    } else if (v > slot[1]) {
        slot[1] = v;
    }
}

// Takes the highest slot out of a set and returns it; sets are walked from
// the highest slot down.
inline int pop_highest(PieceSet& set) {
    int slot = set_highest(set);
    set ^= 1u << slot;
    return slot;
}

inline int piece_square_of(const Position& pos, int side, int slot) {
    return pos.piece_square[side][slot];
}

// What the piece of `side` on `square` still loses when it tries to step out
// of the attack, starting from its hanging value: 0 when a safe move exists.
i32 eval_escape_value(const Position& pos, int side, int square, i32 hanging);
