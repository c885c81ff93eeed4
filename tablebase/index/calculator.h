// The one calculator template every table side instantiates from its layout:
// frame, enumerated group plus base offset, plain digits, and the numbering
// of en-passant positions after all others.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <utility>

#include "tablebase/index/layout.h"

namespace tb_detail {

// Squares of a position's men in the table: [colour][type][like man].
using ManSquares = u32[2][TB_TYPES][3];

constexpr u64 bit(u32 square) { return u64{1} << square; }
constexpr u64 below_mask(u32 square) { return bit(square) - 1; }

inline void sort2(u32& a, u32& b) {
    if (a > b) std::swap(a, b);
}
inline void sort3(u32& a, u32& b, u32& c) {
    sort2(a, b);
    sort2(b, c);
    sort2(a, b);
}

template <bool PAWNS>
inline u32 king_pair(u32 ks, u32 ko) {
    return static_cast<u32>(PAWNS ? TB_PAWN_KING_PAIRS[ks][ko] : TB_PAWNLESS_KING_PAIRS[ks][ko]);
}

template <bool PAWNS>
inline const u32* pair_offsets(int k1) {
    return PAWNS ? TbPairOffsets1[k1] : TbPawnlessPairOffsets1[k1];
}
template <bool PAWNS>
inline const u32* pair_offsets(int k1, int k2) {
    return PAWNS ? TbPairOffsets2[k1][k2] : TbPawnlessPairOffsets2[k1][k2];
}
template <bool PAWNS>
inline const u32* pair_offsets(int k1, int k2, int k3) {
    return PAWNS ? TbPairOffsets3[k1][k2][k3] : TbPawnlessPairOffsets3[k1][k2][k3];
}

// Values of the group's index space: every king pair's placements.
template <TbGroup G, bool PAWNS>
inline u64 group_total() {
    if constexpr (G.shape == TbGroupShape::EMPTY) return PAWNS ? TB_PAWN_PAIRS : TB_PAWNLESS_PAIRS;
    else if constexpr (G.size == 1) return PAWNS ? TbPositionCount1[G.kind[0]] : TbPawnlessPositionCount1[G.kind[0]];
    else if constexpr (G.size == 2)
        return PAWNS ? TbPositionCount2[G.kind[0]][G.kind[1]] : TbPawnlessPositionCount2[G.kind[0]][G.kind[1]];
    else
        return PAWNS ? TbPositionCount3[G.kind[0]][G.kind[1]][G.kind[2]]
                     : TbPawnlessPositionCount3[G.kind[0]][G.kind[1]][G.kind[2]];
}

// The group's index plus the base offset of its king pair (the pair number
// itself for an empty group). ks and ko are in the frame; FLIP takes the
// group, the kings and the pair with ranks flipped.
template <TbGroup G, bool PAWNS, bool FLIP>
inline u64 group_value(u32 ks, u32 ko, const ManSquares& sq) {
    constexpr u32 F = FLIP ? 56 : 0;
    const u32 gks = ks ^ F, gko = ko ^ F;
    if constexpr (G.shape == TbGroupShape::EMPTY) {
        return king_pair<PAWNS>(gks, gko);
    } else {
        u32 s[3] = {};
#pragma GCC unroll 3
        for (int i = 0; i < G.size; ++i) s[i] = sq[G.colour][G.type[i]][G.slot[i] - 3 * G.type[i]] ^ F;
        constexpr int P = TB_KIND_PAWN, Q = TB_KIND_QUEEN;
        if constexpr (PAWNS && !FLIP && G.size == 3 && G.kind[0] == P && G.kind[2] == P) {
            return tb_index_three_like(gks, s[0], s[1], s[2], gko);
        } else if constexpr (PAWNS && !FLIP && G.size == 3 && G.kind[0] == Q && G.kind[1] == P &&
                             G.kind[2] == P) {
            return tb_index_two_like_plus_one(gks, s[0], s[1], s[2], gko);
        } else {
            // Like men are numbered in increasing square order.
            if constexpr (G.shape == TbGroupShape::TWO_ALIKE || G.shape == TbGroupShape::PAIR_SINGLE)
                sort2(s[0], s[1]);
            else if constexpr (G.shape == TbGroupShape::SINGLE_PAIR)
                sort2(s[1], s[2]);
            else if constexpr (G.shape == TbGroupShape::THREE_ALIKE)
                sort3(s[0], s[1], s[2]);
            u64 e[3] = {}, n[3] = {};
#pragma GCC unroll 3
            for (int i = 0; i < G.size; ++i) {
                const int k = G.kind[i];
                // The own king holds one of the row's squares unless it stands
                // where this kind is barred (pawns, knights only).
                u32 shift = k >= TB_KIND_BISHOP ? 1u : TbEnumTable[k][gko][gks] != TB_ENUM_NONE;
                e[i] = TbEnumTable[k][gko][s[i]] - (gks < s[i] ? shift : 0);
                n[i] = TbEnumCount[k][gko] - shift;
            }
            const u32 pair = king_pair<PAWNS>(gks, gko);
            if constexpr (G.shape == TbGroupShape::ONE) {
                return pair_offsets<PAWNS>(G.kind[0])[pair] + e[0];
            } else if constexpr (G.shape == TbGroupShape::TWO_UNLIKE) {
                return pair_offsets<PAWNS>(G.kind[0], G.kind[1])[pair] + e[0] * n[1] + e[1];
            } else if constexpr (G.shape == TbGroupShape::TWO_ALIKE) {
                return pair_offsets<PAWNS>(G.kind[0], G.kind[1])[pair] + e[0] + tb_choose2(e[1]);
            } else {
                const u32 offset = pair_offsets<PAWNS>(G.kind[0], G.kind[1], G.kind[2])[pair];
                if constexpr (G.shape == TbGroupShape::THREE_ALIKE)
                    return offset + e[0] + tb_choose2(e[1]) + tb_choose3(e[2]);
                else if constexpr (G.shape == TbGroupShape::PAIR_SINGLE)
                    return offset + (e[0] + tb_choose2(e[1])) * n[2] + e[2];
                else if constexpr (G.shape == TbGroupShape::SINGLE_PAIR)
                    return offset + (e[1] + tb_choose2(e[2])) * n[0] + e[0];
                else
                    return offset + (e[0] * n[1] + e[1]) * n[2] + e[2];
            }
        }
    }
}

// Plain digits joined most significant first. Each man counts its square
// less the men placed before its digit on lower squares (pawns: less 8 and
// only the placed pawns); like men form one digit, C(c, 3) + C(b, 2) + a.
template <int COUNT, std::array<TbDigit, 3> D>
inline u64 plain_digits(const ManSquares& sq, u64 placed_all, u64 placed_pawns) {
    u64 value[3] = {};
#pragma GCC unroll 3
    for (int rank = 0; rank < COUNT; ++rank) {
#pragma GCC unroll 3
        for (int i = 0; i < COUNT; ++i) {
            if (D[i].place != rank) continue;
            const TbDigit d = D[i];
            const bool pawn = d.type == TB_TYPE_PAWN;
            u32 s[3] = {sq[d.colour][d.type][0], sq[d.colour][d.type][1], sq[d.colour][d.type][2]};
            if (d.count == 2) sort2(s[0], s[1]);
            if (d.count == 3) sort3(s[0], s[1], s[2]);
            u64 r[3] = {};
            u64 bits = 0;
#pragma GCC unroll 3
            for (int j = 0; j < d.count; ++j) {
                r[j] = pawn ? s[j] - 8 - std::popcount(placed_pawns & below_mask(s[j]))
                            : s[j] - std::popcount(placed_all & below_mask(s[j]));
                bits |= bit(s[j]);
            }
            value[i] = d.count == 1 ? r[0] : d.count == 2 ? tb_choose2(r[1]) + r[0]
                                                          : tb_choose3(r[2]) + tb_choose2(r[1]) + r[0];
            placed_all |= bits;
            if (pawn) placed_pawns |= bits;
        }
    }
    u64 t = 0;
#pragma GCC unroll 3
    for (int i = 0; i < COUNT; ++i) t = t * D[i].range + value[i];
    return t;
}

template <TbGroup G>
inline u64 group_bits(const ManSquares& sq, bool pawns_only) {
    u64 bits = 0;
#pragma GCC unroll 3
    for (int i = 0; i < G.size; ++i)
        if (!pawns_only || G.type[i] == TB_TYPE_PAWN)
            bits |= bit(sq[G.colour][G.type[i]][G.slot[i] - 3 * G.type[i]]);
    return bits;
}

// A pawn of the side to move on s takes en passant on e.
template <int S>
inline bool takes_en_passant(u32 s, u32 e) {
    if constexpr (S == 0) return (e == s + 7 && tb_file(s) != 0) || (e == s + 9 && tb_file(s) != 7);
    else return (e + 9 == s && tb_file(s) != 0) || (e + 7 == s && tb_file(s) != 7);
}

// 0-6: the capturer stands on the file to the right of e (file - 1);
// 7-13: on the file to the left (file + 7).
template <int S>
inline u32 capture_code(u32 s, u32 e) {
    bool from_right = S == 0 ? (e == s + 7 && tb_file(s) != 0) : (e + 9 == s && tb_file(s) != 0);
    return from_right ? tb_file(s) - 1 : tb_file(s) + 7;
}

// An en-passant position, numbered after every normal one of the side.
template <TbLayout L>
inline u64 ep_index(u32 ks, u32 ko, ManSquares& sq, u32 e) {
    constexpr int S = L.side, O = S ^ 1;
    constexpr int OWN = L.material.count[S][TB_TYPE_PAWN], OTHER = L.material.count[O][TB_TYPE_PAWN];
    u32* own = sq[S][TB_TYPE_PAWN];
    u32* other = sq[O][TB_TYPE_PAWN];
    if constexpr (OWN == 2) sort2(own[0], own[1]);
    if constexpr (OWN == 3) sort3(own[0], own[1], own[2]);
    if constexpr (OTHER == 2) sort2(other[0], other[1]);
    if constexpr (OTHER == 3) sort3(other[0], other[1], other[2]);
    const u64 normal = group_total<L.group, true>() * L.plain_range;
    // The lowest pawn that can take is the capturer.
    int c = OWN - 1;
#pragma GCC unroll 3
    for (int i = OWN - 2; i >= 0; --i)
        if (takes_en_passant<S>(own[i], e)) c = i;
    const u32 capturer = own[c];
    const u32 code = capture_code<S>(capturer, e);
    // The pawn that has just moved two squares, and the square it left.
    const u32 moved_square = S == 0 ? e - 8 : e + 8;
    const u32 start = S == 0 ? e + 8 : e - 8;
    // The other side's pawn on that square (the highest when none is).
    int m = OTHER - 1;
#pragma GCC unroll 3
    for (int i = 0; i + 1 < OTHER; ++i)
        if (other[i] == moved_square) m = i;
    const u32 moved = other[m];
    if constexpr (S == 0 && OWN == 3) {
        // Three capturing pawns: the shared routine places the other two.
        return normal + u64{king_pair<true>(ks, ko)} * (tb_choose2(44) * 14) +
               tb_index_three_pawns_ep(own[0], own[1], own[2], moved, e);
    } else {
        // The remaining pawns move to the front of their slots.
#pragma GCC unroll 3
        for (int i = c; i + 1 < OWN; ++i) own[i] = own[i + 1];
#pragma GCC unroll 3
        for (int i = m; i + 1 < OTHER; ++i) other[i] = other[i + 1];
        u64 block;
        if constexpr (L.ep_block.shape == TbGroupShape::EMPTY) block = king_pair<true>(ks, ko);
        else block = group_value<L.ep_block, true, false>(ks, ko, sq);
        const u64 gone = bit(capturer) | bit(moved) | bit(e) | bit(start);
        const u64 placed_all = bit(ks) | bit(ko) | group_bits<L.ep_block>(sq, false) | gone;
        const u64 t = plain_digits<L.ep_digit_count, L.ep_digit>(sq, placed_all, gone);
        return normal + (block * L.ep_range + t) * 14 + code;
    }
}

template <TbLayout L>
u64 index_of_layout(const u32* psqW, const u32* psqB, u32 ep, i32 invert) {
    constexpr int S = L.side, O = S ^ 1;
    const u32* list[2] = {psqW, psqB};
    u32 ks = list[S][15], ko = list[O][15];
    ManSquares sq = {};
#pragma GCC unroll 2
    for (int c = 0; c < 2; ++c)
#pragma GCC unroll 5
        for (int t = 0; t < TB_TYPES; ++t)
#pragma GCC unroll 3
            for (int j = 0; j < L.material.count[c][t]; ++j) sq[c][t][j] = list[c][3 * t + j];

    // Step 1: the frame. With pawns the side to move's king goes to files a-d
    // and the men that play White advance up the board; without, the king
    // goes into the a1-d1-d4 triangle.
    auto each_square = [&](auto f) {
        ks = f(ks);
        ko = f(ko);
#pragma GCC unroll 2
        for (int c = 0; c < 2; ++c)
#pragma GCC unroll 5
            for (int t = 0; t < TB_TYPES; ++t)
#pragma GCC unroll 3
                for (int j = 0; j < L.material.count[c][t]; ++j) sq[c][t][j] = f(sq[c][t][j]);
    };
    if constexpr (L.pawns) {
        const u32 x = TB_FILE_MIRROR_XOR[ks] ^ TB_INVERT_XOR[invert];
        each_square([x](u32 s) { return s ^ x; });
        if constexpr (L.ep) {
            if (ep != TB_NO_EP) return ep_index<L>(ks, ko, sq, ep ^ x);
        }
    } else {
        const u32 x = TB_QUADRANT_XOR[ks];
        each_square([x](u32 s) { return s ^ x; });
        if (!(TB_KING_TRIANGLE[ks] && (TB_OFF_DIAGONAL[ks] || TB_ON_OR_BELOW_DIAGONAL[ko])))
            each_square([](u32 s) { return TB_DIAGONAL_REFLECT[s]; });
    }

    const u64 v = group_value<L.group, L.pawns, L.flipped>(ks, ko, sq);
    const u64 placed_all = bit(ks) | bit(ko) | group_bits<L.group>(sq, false);
    const u64 placed_pawns = group_bits<L.group>(sq, true);
    return v * L.plain_range + plain_digits<L.digit_count, L.digit>(sq, placed_all, placed_pawns);
}

}  // namespace tb_detail

// The calculator of one table side.
template <int ID, int SIDE>
u64 tb_index_of(const u32* psqW, const u32* psqB, u32 ep, i32 invert) {
    static constexpr TbLayout L = tb_layout(ID, SIDE);
    if constexpr (L.delegate) {
        // One file serves both sides: the position with colours exchanged
        // (and ranks flipped, where pawns make the ranks matter).
        return tb_index_of<ID, 0>(psqB, psqW, ep, L.pawns ? invert ^ 1 : invert);
    } else {
        return tb_detail::index_of_layout<L>(psqW, psqB, ep, invert);
    }
}

using TbCalculatorPair = std::array<TbIndexFunction, 2>;

// The calculators of ids FIRST, FIRST + 1, ...
template <int FIRST, std::size_t... I>
constexpr std::array<TbCalculatorPair, sizeof...(I)> tb_calculator_range(std::index_sequence<I...>) {
    return {{TbCalculatorPair{&tb_index_of<FIRST + static_cast<int>(I), 0>,
                              &tb_index_of<FIRST + static_cast<int>(I), 1>}...}};
}

// The families' calculator tables, one file each.
extern const std::array<TbCalculatorPair, 35> TB_CALCULATORS_THREE_FOUR;     // ids 1-35
extern const std::array<TbCalculatorPair, 75> TB_CALCULATORS_FIVE_TWO_ONE;   // ids 36-110
extern const std::array<TbCalculatorPair, 35> TB_CALCULATORS_FIVE_THREE;     // ids 111-145
extern const std::array<TbCalculatorPair, 55> TB_CALCULATORS_SIX_PIECES_2V2; // ids 146-200
extern const std::array<TbCalculatorPair, 65> TB_CALCULATORS_SIX_PAWNS_2V2;  // ids 201-265
extern const std::array<TbCalculatorPair, 80> TB_CALCULATORS_SIX_PIECES_3V1; // ids 266-345
extern const std::array<TbCalculatorPair, 95> TB_CALCULATORS_SIX_PAWNS_3V1;  // ids 346-440

// Every id of a range belongs to the family its file is named after.
constexpr bool tb_range_is_family(int first, int count, TbFamily family) {
    for (int id = first; id < first + count; ++id)
        if (tb_layout(id, 0).family != family) return false;
    return true;
}
