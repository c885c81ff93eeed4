// Static threat tests on the attack maps: a mate in one by a check next to
// the king, and the value of an enemy pawn about to promote. Also the small
// pawn tables that the search shares with them.
#pragma once

#include <array>

#include "board/board.h"

// Pawn step of each side (+8 White, -8 Black).
inline constexpr std::array<i32, 2> PAWN_STEP = {8, -8};
// Rank index of each side's sixth rank; the seventh is PROMOTION_RANK.
inline constexpr std::array<u8, 2> RANK_SIXTH = {5, 2};
// By rank index: the side for which a pawn there stands advanced (2 = neither).
inline constexpr std::array<u8, 8> ADVANCED_RANK_SIDE = {1, 1, 1, 2, 2, 0, 0, 0};
// Extension of a passed-pawn push by rank index, in 32nds of a ply.
inline constexpr std::array<u8, 8> PAWN_PUSH_EXTENSION = {0, 16, 16, 0, 0, 16, 16, 0};
// 1 for an empty square, a rook or a queen: a neighbour of the king that a
// checking line may run through.
inline constexpr std::array<u8, 8> OPEN_LINE_TYPE = {1, 0, 0, 0, 1, 1, 0, 0};

// UndoRecord flag bits by side s.
constexpr u16 mate_threat_bit(int s) { return static_cast<u16>(s + 1); }
constexpr u16 strong_attack_bit(int s) { return static_cast<u16>(4 * (s + 1)); }
constexpr u16 king_danger_bit(int s) { return static_cast<u16>(16 * (s + 1)); }

// 1 when side's king is threatened with mate in one by a check from a square
// next to it (the top UndoRecord gets the mate-threat bit); else 0, with the
// strong-attack bit when the attack covers every free square. Also leaves the
// sole guards of the squares next to the king for move ordering.
int search_mate_threat(Position& pos, int side);
// Value of the first pawn of side's opponent that threatens to promote with a
// value above threshold, else 0.
i32 search_promotion_threat(const Position& pos, int side, i32 depth, i32 threshold);
// 1 when side's opponent has a live pawn on its sixth or seventh rank.
inline bool pawns_near_promotion(const Position& pos, int opp) {
    return ((pos.pawns_by_rank[opp][RANK_SIXTH[opp]] | pos.pawns_by_rank[opp][PROMOTION_RANK[opp]]) &
            pos.pieces[opp]) != 0;
}
