// Small helpers of the pawn terms, shared by the pawn structure and the pawn
// ending: relative ranks, pawn-file bytes seen from one side, support words.
#pragma once

#include <array>
#include <bit>

#include "board/board.h"
#include "eval/endgame.h"

constexpr int relative_rank(int side, int rank) { return side == WHITE ? rank : 7 - rank; }
constexpr int absolute_rank(int side, int rank) { return side == WHITE ? rank : 7 - rank; }
// One step toward promotion.
constexpr int pawn_step(int side) { return side == WHITE ? 8 : -8; }
// A square as White's tables see it: Black's squares rotated by 180 degrees.
constexpr int oriented_square(int side, int square) { return side == WHITE ? square : 63 - square; }

constexpr std::array<u8, 256> make_reversed_bits() {
    std::array<u8, 256> t{};
    for (int i = 0; i < 256; ++i) {
        int v = 0;
        for (int b = 0; b < 8; ++b)
            if (i & (1 << b)) v |= 1 << (7 - b);
        t[i] = static_cast<u8>(v);
    }
    return t;
}
inline constexpr auto REVERSED_BITS = make_reversed_bits();

// A pawn-file byte (bit = rank) with bit i standing for the side's relative rank i.
constexpr u8 relative_file_byte(u8 byte, int side) { return side == WHITE ? byte : REVERSED_BITS[byte]; }
// Bits of relative ranks from `rank` upward (none past 7).
constexpr u8 ranks_from(int rank) { return rank > 7 ? 0 : static_cast<u8>(0xff << rank); }
constexpr int lowest_rank(u8 byte) { return std::countr_zero(byte); }

// Pawns of a side attacking the square (the pawn field of its attack entry).
inline int pawn_attackers(const AttackEntry& e) { return (e.weights >> 10) & 3; }

// PAWN_SUPPORT_PATTERN index of one file.
inline int support_index(const Position& pos, int file) {
    return ((pos.pawn_file(WHITE, file) >> 1) & 31) | (((pos.pawn_file(BLACK, file) >> 2) & 31) << 5);
}
// The two neighbouring files' patterns added: per rank 2-5 of the pawn's
// file, White's pawns that can come to guard it (low byte) and Black's (high).
inline u16 support_word(const Position& pos, int file) {
    return static_cast<u16>(PAWN_SUPPORT_PATTERN[support_index(pos, file - 1)] +
                            PAWN_SUPPORT_PATTERN[support_index(pos, file + 1)]);
}
// The count of a side's pawns in a support word at an absolute rank (0 off ranks 2-5).
inline int support_count(u16 word, int side, int rank) {
    if (support_field(rank) == 0) return 0;
    return (word >> (2 * (rank - 2) + (side == WHITE ? 0 : 8))) & 3;
}

// The relative rank of the square on the pawn's file that makes the pawn of
// side s on (file, relative rank rr) backward, or -1 when it is not backward.
int backward_rank(const Position& pos, int s, int file, int rr, u16 support);
