// The tables every index calculator reads: square normalisations, king-pair
// numbers, the enumeration tables of the men of the side to move and the
// per-king-pair base offsets, and the three routines several families share.
#pragma once

#include <array>
#include <cstddef>

#include "board/base.h"

// Kinds of men with enumeration tables, in the order "pPNBRQ". p is a pawn of
// the side not to move (no check exclusion), P one of the side to move.
enum TbManKind : int {
    TB_KIND_PAWN_OTHER = 0,
    TB_KIND_PAWN = 1,
    TB_KIND_KNIGHT = 2,
    TB_KIND_BISHOP = 3,
    TB_KIND_ROOK = 4,
    TB_KIND_QUEEN = 5,
};
inline constexpr int TB_KINDS = 6;

inline constexpr int TB_PAWNLESS_PAIRS = 462;
inline constexpr int TB_PAWN_PAIRS = 1806;
inline constexpr i16 TB_KING_PAIR_NONE = 4000;
inline constexpr u8 TB_ENUM_NONE = 255;

constexpr int tb_file(u32 square) { return static_cast<int>(square & 7); }
constexpr int tb_rank(u32 square) { return static_cast<int>(square >> 3); }

constexpr u64 tb_choose2(u64 n) { return n * (n - 1) / 2; }
constexpr u64 tb_choose3(u64 n) { return n * (n - 1) * (n - 2) / 6; }

namespace tb_detail {

template <typename T, typename F>
constexpr std::array<T, 64> square_table(F rule) {
    std::array<T, 64> table{};
    for (u32 s = 0; s < 64; ++s) table[s] = static_cast<T>(rule(tb_file(s), tb_rank(s)));
    return table;
}

constexpr bool kings_apart(int a, int b) {
    int df = tb_file(a) - tb_file(b), dr = tb_rank(a) - tb_rank(b);
    return a != b && (df > 1 || df < -1 || dr > 1 || dr < -1);
}

// Pairs numbered 0, 1, ... in increasing order of first × 64 + second.
template <typename Valid>
constexpr std::array<std::array<i16, 64>, 64> king_pairs(Valid valid) {
    std::array<std::array<i16, 64>, 64> pairs{};
    i16 next = 0;
    for (int first = 0; first < 64; ++first)
        for (int second = 0; second < 64; ++second)
            pairs[first][second] = valid(first, second) ? next++ : TB_KING_PAIR_NONE;
    return pairs;
}

}  // namespace tb_detail

// Reflection in the a1-h8 diagonal.
inline constexpr std::array<u32, 64> TB_DIAGONAL_REFLECT =
    tb_detail::square_table<u32>([](int f, int r) { return f * 8 + r; });
inline constexpr std::array<u8, 64> TB_ON_OR_BELOW_DIAGONAL =
    tb_detail::square_table<u8>([](int f, int r) { return f >= r; });
inline constexpr std::array<u8, 64> TB_OFF_DIAGONAL =
    tb_detail::square_table<u8>([](int f, int r) { return f != r; });
// a1 b1 c1 d1 b2 c2 d2 c3 d3 d4.
inline constexpr std::array<u8, 64> TB_KING_TRIANGLE =
    tb_detail::square_table<u8>([](int f, int r) { return r <= f && f <= 3; });
// XOR that brings a square into a1-d4.
inline constexpr std::array<u32, 64> TB_QUADRANT_XOR =
    tb_detail::square_table<u32>([](int f, int r) { return (f >= 4 ? 7 : 0) | (r >= 4 ? 56 : 0); });
inline constexpr std::array<u32, 64> TB_FILE_MIRROR_XOR =
    tb_detail::square_table<u32>([](int f, int) { return f >= 4 ? 7 : 0; });
// Indexed by the invert argument: the table holds the colours reversed.
inline constexpr std::array<u32, 2> TB_INVERT_XOR = {0, 56};

// [side to move's king][other king] -> pair number, TB_KING_PAIR_NONE when
// the pair is not in the table's frame or the kings touch.
inline constexpr std::array<std::array<i16, 64>, 64> TB_PAWNLESS_KING_PAIRS =
    tb_detail::king_pairs([](int first, int second) {
        return TB_KING_TRIANGLE[first] && tb_detail::kings_apart(first, second) &&
               (TB_OFF_DIAGONAL[first] || TB_ON_OR_BELOW_DIAGONAL[second]);
    });
inline constexpr std::array<std::array<i16, 64>, 64> TB_PAWN_KING_PAIRS =
    tb_detail::king_pairs([](int first, int second) {
        return tb_file(first) <= 3 && tb_detail::kings_apart(first, second);
    });

static_assert(TB_PAWNLESS_KING_PAIRS[0][2] == 0 && TB_PAWNLESS_KING_PAIRS[27][63] == 461);
static_assert(TB_PAWN_KING_PAIRS[0][63] == 59 && TB_PAWN_KING_PAIRS[59][63] == 1805);
static_assert(TB_QUADRANT_XOR[54] == 63 && TB_DIAGONAL_REFLECT[8] == 1);

// Built once by tb_index_init and read by every calculator.
// [kind][row king][square]: the running number of the square among those a
// man of that kind may hold against the row king, TB_ENUM_NONE when barred.
extern u8 (*TbEnumTable[TB_KINDS])[64];
// [kind][row king]: allowed squares of the row.
extern u8 TbEnumCount[TB_KINDS][64];
// Base offset of each king pair for a set of enumerated kinds (k1 >= k2 >= k3),
// and the total after the last pair; null where the set is never used.
extern u32* TbPairOffsets1[TB_KINDS];
extern u32* TbPawnlessPairOffsets1[TB_KINDS];
extern u32* TbPairOffsets2[TB_KINDS][TB_KINDS];
extern u32* TbPawnlessPairOffsets2[TB_KINDS][TB_KINDS];
extern u32* TbPairOffsets3[TB_KINDS][TB_KINDS][TB_KINDS];
extern u32* TbPawnlessPairOffsets3[TB_KINDS][TB_KINDS][TB_KINDS];
extern u32 TbPositionCount1[TB_KINDS];
extern u32 TbPawnlessPositionCount1[TB_KINDS];
extern u32 TbPositionCount2[TB_KINDS][TB_KINDS];
extern u32 TbPawnlessPositionCount2[TB_KINDS][TB_KINDS];
extern u32 TbPositionCount3[TB_KINDS][TB_KINDS][TB_KINDS];
extern u32 TbPawnlessPositionCount3[TB_KINDS][TB_KINDS][TB_KINDS];

// Builds the tables above with the given allocator; a failed allocation ends
// the program with the byte count. tb_index_init calls it once with malloc.
using TbAllocate = void* (*)(std::size_t bytes);
void tb_index_build(TbAllocate allocate);

// Fills one offset table: the men's kinds as their TbEnumCount row set and
// TbEnumTable, k1 >= k2 >= k3, unused ones null; like kinds pass the same
// count table.
void tb_build_pair_offsets(u32* offsets, const i16* king_pairs, const u8* countA,
                           const u8* enumA, const u8* countB, const u8* enumB,
                           const u8* countC, const u8* enumC, u32* total);

// Group index plus TbPairOffsets3 of three pawns of the side to move (kind P),
// and of a queen and two such pawns; squares already in the frame.
u32 tb_index_three_like(u32 ks, u32 p1, u32 p2, u32 p3, u32 ko);
u32 tb_index_two_like_plus_one(u32 ks, u32 q, u32 p1, u32 p2, u32 ko);
// En-passant code of three capturing pawns against the ep square: 14 × the
// placement of the two that do not capture + the capture code. other_pawn
// (the pawn that moved) is not read.
u32 tb_index_three_pawns_ep(u32 p1, u32 p2, u32 p3, u32 other_pawn, u32 ep);
