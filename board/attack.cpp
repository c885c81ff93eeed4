// Attack-map updates: the add and remove functions by piece type, the ray
// repairs for opened, blocked and retyped squares, the full rebuild of set-up
// and the recomputation of dirty hanging values.
#include "board/attack.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace {

// A piece on a line lets a slider's ray go on (as an x-ray) when it moves
// along that line itself, whatever its colour.
inline bool lets_pass(int type, int direction) {
    return (TYPE_BIT[type] & LINE_MOVERS[direction]) != 0;
}

// The attacker is victim ^ 1. Adding an attack can raise the hanging value of
// a victim, and can only lower that of a defended piece, which matters only
// when it hangs now.
inline void dirty_on_add(Position& pos, int victim, int square) {
    int colour = pos.piece_colour[square];
    if (colour == victim)
        pos.dirty_set[victim] |= pos.slot_bit[square];
    else if (colour != NO_COLOUR && pos.hanging_value[square] != 0)
        pos.dirty_set[colour] |= pos.slot_bit[square];
}

// Removing an attack can lower a victim's value (only if it hangs) and raise a
// defended piece's (only if the enemy attacks it at all).
inline void dirty_on_remove(Position& pos, int victim, int square) {
    int colour = pos.piece_colour[square];
    if (colour == victim) {
        if (pos.hanging_value[square] != 0) pos.dirty_set[victim] |= pos.slot_bit[square];
    } else if (colour != NO_COLOUR && pos.attack_maps[victim][square].weights != 0) {
        pos.dirty_set[colour] |= pos.slot_bit[square];
    }
}

template <bool Add>
inline void dirty_rule(Position& pos, int victim, int square) {
    if constexpr (Add)
        dirty_on_add(pos, victim, square);
    else
        dirty_on_remove(pos, victim, square);
}

// An entry changes as one 64-bit word: the field steps of a change are added
// to (or taken from) the whole entry at once. No field carries into the next:
// a slot's bit is clear where its attack is added and set where it is taken
// away, and the weights and counts stay far below their fields' limits.
static_assert(offsetof(AttackEntry, weights) == 0 && offsetof(AttackEntry, direct) == 2 &&
              offsetof(AttackEntry, xray_weight) == 4 && offsetof(AttackEntry, count) == 5 &&
              offsetof(AttackEntry, xray) == 6);
static_assert(std::endian::native == std::endian::little);
constexpr u64 ENTRY_COUNT_STEP = 1ull << 40;
constexpr u64 ENTRY_XRAY_WEIGHT_STEP = 2ull << 32;
constexpr u64 direct_step(u32 weight, u32 bit) {
    return weight | static_cast<u64>(bit) << 16 | ENTRY_COUNT_STEP;
}
constexpr u64 xray_step(u32 bit) {
    return ENTRY_XRAY_WEIGHT_STEP | static_cast<u64>(bit) << 48 | ENTRY_COUNT_STEP;
}

template <bool Add>
inline void change_entry(AttackEntry& e, u64 step) {
    u64 word;
    std::memcpy(&word, &e, sizeof word);
    word = Add ? word + step : word - step;
    std::memcpy(&e, &word, sizeof word);
}

template <bool Add>
inline void change_direct(AttackEntry& e, u32 weight, u32 bit) {
    change_entry<Add>(e, direct_step(weight, bit));
}

template <bool Add>
inline void change_xray(AttackEntry& e, u32 bit) {
    change_entry<Add>(e, xray_step(bit));
}

// Direct becomes x-ray (ToXray) or back; the attacker count stays.
template <bool ToXray>
inline void convert_attack(AttackEntry& e, u32 weight, u32 bit) {
    u64 to_xray = ENTRY_XRAY_WEIGHT_STEP | static_cast<u64>(bit) << 48;
    u64 to_direct = weight | static_cast<u64>(bit) << 16;
    change_entry<true>(e, ToXray ? to_xray - to_direct : to_direct - to_xray);
}

// X-ray attacks from beyond square s in direction d, up to and including the
// first occupied square whose piece does not let the ray pass.
template <bool Add>
void walk_xray(Position& pos, int victim, AttackEntry* map, int s, int d, u32 bit) {
    for (int q = DIRECTION_STEP[d][s]; q != NO_SQUARE; q = DIRECTION_STEP[d][q]) {
        change_xray<Add>(map[q], bit);
        int t = pos.piece_type[q];
        if (t != NO_PIECE) {
            dirty_rule<Add>(pos, victim, q);
            if (!lets_pass(t, d)) return;
        }
    }
}

// Direct attacks from beyond s up to and including the first occupied square,
// then x-rays when that piece lets the ray pass.
template <bool Add>
void walk_direct(Position& pos, int victim, AttackEntry* map, int s, int d, u32 weight, u32 bit) {
    for (int q = DIRECTION_STEP[d][s]; q != NO_SQUARE; q = DIRECTION_STEP[d][q]) {
        change_direct<Add>(map[q], weight, bit);
        int t = pos.piece_type[q];
        if (t != NO_PIECE) {
            dirty_rule<Add>(pos, victim, q);
            if (lets_pass(t, d)) walk_xray<Add>(pos, victim, map, q, d, bit);
            return;
        }
    }
}

// The attacks beyond s up to the first occupied square change between direct
// and x-ray; beyond that square the ray was an x-ray either way.
template <bool ToXray>
void walk_convert(Position& pos, int victim, AttackEntry* map, int s, int d, u32 weight, u32 bit) {
    for (int q = DIRECTION_STEP[d][s]; q != NO_SQUARE; q = DIRECTION_STEP[d][q]) {
        convert_attack<ToXray>(map[q], weight, bit);
        if (pos.piece_type[q] != NO_PIECE) {
            dirty_rule<!ToXray>(pos, victim, q);
            return;
        }
    }
}

template <bool Add>
void update_pawn(Position& pos, int victim, int s, AttackEntry* map) {
    int side = victim ^ 1;
    u32 bit = pos.slot_bit[s];
    int d = PAWN_DIRECTION[side];
    for (int i = 0; i < 2; ++i) {
        int q = DIRECTION_STEP[d + i][s];
        if (q == NO_SQUARE) continue;
        change_direct<Add>(map[q], ATTACK_WEIGHTS[PAWN], bit);
        if (pos.piece_type[q] != NO_PIECE) dirty_rule<Add>(pos, victim, q);
    }
}

// Knight and king: one step along each ray.
template <bool Add, int Type>
void update_stepper(Position& pos, int victim, int s, AttackEntry* map) {
    u32 bit = Type == KING ? 1u : pos.slot_bit[s];
    for (const RaySquare* r = ray_list(Type, s); r->square != NO_SQUARE; ++r) {
        int q = r->square;
        if (pos.piece_type[q] != NO_PIECE) dirty_rule<Add>(pos, victim, q);
        change_direct<Add>(map[q], ATTACK_WEIGHTS[Type], bit);
    }
}

template <bool Add, int Type>
void update_slider(Position& pos, int victim, int s, AttackEntry* map) {
    u32 bit = pos.slot_bit[s];
    const RaySquare* r = ray_list(Type, s);
    while (r->square != NO_SQUARE) {
        int q = r->square;
        change_direct<Add>(map[q], ATTACK_WEIGHTS[Type], bit);
        int t = pos.piece_type[q];
        if (t == NO_PIECE) {
            ++r;
            continue;
        }
        dirty_rule<Add>(pos, victim, q);
        int left = r->skip;
        const RaySquare* beyond = r + 1;
        r += left + 1;  // next ray
        int d = SQUARE_DIRECTION[q][s];
        if (!lets_pass(t, d)) continue;
        for (; left > 0; --left, ++beyond) {
            int x = beyond->square;
            change_xray<Add>(map[x], bit);
            int tx = pos.piece_type[x];
            if (tx != NO_PIECE) {
                dirty_rule<Add>(pos, victim, x);
                if (!lets_pass(tx, d)) break;
            }
        }
    }
}

}  // namespace

void attack_add_pawn(Position& pos, int victim, int s, AttackEntry* map) {
    update_pawn<true>(pos, victim, s, map);
}
void attack_add_knight(Position& pos, int victim, int s, AttackEntry* map) {
    update_stepper<true, KNIGHT>(pos, victim, s, map);
}
void attack_add_bishop(Position& pos, int victim, int s, AttackEntry* map) {
    update_slider<true, BISHOP>(pos, victim, s, map);
}
void attack_add_rook(Position& pos, int victim, int s, AttackEntry* map) {
    update_slider<true, ROOK>(pos, victim, s, map);
}
void attack_add_queen(Position& pos, int victim, int s, AttackEntry* map) {
    update_slider<true, QUEEN>(pos, victim, s, map);
}
void attack_add_king(Position& pos, int victim, int s, AttackEntry* map) {
    update_stepper<true, KING>(pos, victim, s, map);
}
void attack_remove_pawn(Position& pos, int victim, int s, AttackEntry* map) {
    update_pawn<false>(pos, victim, s, map);
}
void attack_remove_knight(Position& pos, int victim, int s, AttackEntry* map) {
    update_stepper<false, KNIGHT>(pos, victim, s, map);
}
void attack_remove_bishop(Position& pos, int victim, int s, AttackEntry* map) {
    update_slider<false, BISHOP>(pos, victim, s, map);
}
void attack_remove_rook(Position& pos, int victim, int s, AttackEntry* map) {
    update_slider<false, ROOK>(pos, victim, s, map);
}
void attack_remove_queen(Position& pos, int victim, int s, AttackEntry* map) {
    update_slider<false, QUEEN>(pos, victim, s, map);
}
void attack_remove_king(Position& pos, int victim, int s, AttackEntry* map) {
    update_stepper<false, KING>(pos, victim, s, map);
}

void attack_retype_square(Position& pos, int c, AttackEntry* map, int s, int old_mask,
                          int new_mask) {
    int victim = c ^ 1;
    PieceSet through = (map[s].direct | map[s].xray) & pos.sliders[c];
    while (through) {
        int slot = set_highest(through);
        through ^= 1u << slot;
        int d = SQUARE_DIRECTION[s][pos.piece_square[c][slot]];
        int k = DIRECTION_CLASS[d];
        bool passed = (old_mask & k) != 0, passes = (new_mask & k) != 0;
        if (passes && !passed)
            walk_xray<true>(pos, victim, map, s, d, 1u << slot);
        else if (passed && !passes)
            walk_xray<false>(pos, victim, map, s, d, 1u << slot);
    }
}

namespace {

// Opening a square lets the lines through it run on; blocking one cuts them
// short. The two are mirror images, so one body serves both.
template <bool Open>
void attack_square_lines(Position& pos, int c, AttackEntry* map, int s, int mask) {
    int victim = c ^ 1;
    PieceSet direct = map[s].direct & pos.sliders[c];
    PieceSet xray = map[s].xray;
    while (direct) {
        int slot = set_highest(direct);
        direct ^= 1u << slot;
        int from = pos.piece_square[c][slot];
        int d = SQUARE_DIRECTION[s][from];
        u32 weight = ATTACK_WEIGHTS[pos.piece_type[from]];
        if (mask & DIRECTION_CLASS[d])
            walk_convert<!Open>(pos, victim, map, s, d, weight, 1u << slot);
        else
            walk_direct<Open>(pos, victim, map, s, d, weight, 1u << slot);
    }
    while (xray) {
        int slot = set_highest(xray);
        xray ^= 1u << slot;
        int d = SQUARE_DIRECTION[s][pos.piece_square[c][slot]];
        if (!(mask & DIRECTION_CLASS[d])) walk_xray<Open>(pos, victim, map, s, d, 1u << slot);
    }
}

}  // namespace

void attack_open_square(Position& pos, int c, AttackEntry* map, int s, int mask) {
    attack_square_lines<true>(pos, c, map, s, mask);
}

void attack_block_square(Position& pos, int c, AttackEntry* map, int s, int mask) {
    attack_square_lines<false>(pos, c, map, s, mask);
}

void attack_rebuild_all(Position& pos, int side_to_move) {
    for (int c = 0; c < 2; ++c) {
        AttackEntry* map = pos.attack_maps[c];
        std::memset(map, 0, sizeof pos.attack_maps[c]);
        PieceSet live = pos.pieces[c];
        while (live) {
            int slot = set_highest(live);
            live ^= 1u << slot;
            int s = pos.piece_square[c][slot];
            ATTACK_ADD_BY_TYPE[pos.piece_type[s]](pos, c ^ 1, s, map);
        }
    }
    pos.own_side = static_cast<u8>(side_to_move);
    pos.dirty_set[WHITE] = pos.dirty_set[BLACK] = 0xffff;
}

void attack_update_hanging(Position& pos) {
    for (int side = 0; side < 2; ++side) {
        PieceSet dirty = pos.dirty_set[side] & pos.pieces[side] & ~1u;
        const AttackEntry* enemy = pos.attack_maps[side ^ 1];
        const AttackEntry* own = pos.attack_maps[side];
        while (dirty) {
            int slot = set_highest(dirty);
            u32 bit = 1u << slot;
            dirty ^= bit;
            int s = pos.piece_square[side][slot];
            pos.hanging_sum[side] -= pos.hanging_value[s];
            pos.hanging_set[side] &= ~bit;
            pos.hanging_value[s] = 0;
            i32 v = attack_hanging_value(pos.piece_type[s], enemy[s], own[s]);
            if (v > 0) {
                pos.hanging_value[s] = v;
                pos.hanging_sum[side] += v;
                pos.hanging_set[side] |= bit;
            }
        }
    }
}
