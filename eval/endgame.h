// Constant tables of the endgame evaluators and the pawn terms, shared by the
// pawn structure, the pawn ending and the endgame evaluators.
#pragma once

#include <array>

#include "board/tables.h"

// --- endgame evaluators ---------------------------------------------------------
// Square of the a-file queening corner by side.
inline constexpr std::array<u8, 2> PROMOTION_CORNER = {56, 0};
// Moves a pawn needs to queen, by side and rank (a double step counts once).
inline constexpr std::array<std::array<u8, 8>, 2> PAWN_MOVES_TO_GO = {{
    {0, 5, 5, 4, 3, 2, 1, 0},
    {0, 1, 2, 3, 4, 5, 5, 0},
}};
// Both by 7 - moves to go.
inline constexpr std::array<i32, 8> RUNNER_BONUS = {18, 30, 30, 54, 90, 137, 196, 266};
inline constexpr std::array<i32, 8> UNSTOPPABLE_BONUS = {636, 696, 696, 750, 828, 904, 996, 1124};
// Base of a won king-and-pawn ending by the pawn's normalised rank.
inline constexpr std::array<i32, 8> KPK_WIN_BASE = {0, 1120, 1160, 1200, 1240, 1280, 1320, 0};
// Files the defending king may be cut off by before the rook ending is won,
// by the pawn file's edge distance.
inline constexpr std::array<u8, 4> KRPKR_CUT_LIMIT = {5, 4, 3, 3};

// --- pawn structure ---------------------------------------------------------------
// Tables by rank or square are from White's view; Black reads them on mirrored
// ranks.
inline constexpr std::array<u8, 8> SHELTER_FILE_CLASS = {1, 1, 1, 2, 2, 1, 0, 0};

constexpr std::array<u8, 64> make_shelter_square() {
    std::array<u8, 64> t{};
    for (int s = 0; s < 64; ++s) {
        int f = square_file(s), r = square_rank(s);
        f = f < 1 ? 1 : f > 6 ? 6 : f;
        r = r < 1 ? 1 : r > 6 ? 6 : r;
        t[s] = static_cast<u8>(make_square(f, r));
    }
    return t;
}
// The king's square pulled in from the edge: file b-g, rank 2-7.
inline constexpr auto SHELTER_SQUARE = make_shelter_square();
static_assert(SHELTER_SQUARE[0] == 9 && SHELTER_SQUARE[63] == 54);

// By the square ahead of the pawn, a1 first: the heaviest row is the third
// rank, the nearest square ahead a pawn can have.
inline constexpr std::array<u8, 64> WEAK_PAWN_SQUARE = {
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    3, 4, 6, 9, 9, 6, 4, 3,
    2, 3, 5, 7, 7, 5, 3, 2,
    1, 2, 3, 4, 4, 3, 2, 1,
    0, 0, 1, 2, 2, 1, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0,
};
static_assert(WEAK_PAWN_SQUARE[19] == 9 && WEAK_PAWN_SQUARE[11] == 0 && WEAK_PAWN_SQUARE[34] == 3);
// By the type of the enemy piece standing in front of the pawn.
inline constexpr std::array<u8, 7> PAWN_BLOCKER_PENALTY = {0, 0, 8, 6, 4, 2, 6};
inline constexpr std::array<u8, 8> ISOLATED_PAWN_PENALTY = {4, 6, 8, 10, 10, 8, 6, 4};
inline constexpr std::array<u8, 8> BACKWARD_RANK_PENALTY = {0, 12, 8, 4, 2, 1, 1, 1};
// By absolute rank, one row per side.
inline constexpr std::array<std::array<u8, 8>, 2> STORM_RANK_BONUS = {{
    {0, 0, 0, 2, 3, 3, 3, 0},
    {0, 3, 3, 3, 2, 0, 0, 0},
}};
// By relative rank.
inline constexpr std::array<i32, 8> PASSED_BASE = {8, 16, 16, 32, 64, 112, 160, 208};
inline constexpr std::array<u8, 8> PASSED_DUO = {0, 4, 7, 14, 28, 56, 112, 0};
inline constexpr std::array<u8, 8> PASSED_DEFENDED = {0, 6, 6, 12, 24, 48, 96, 0};
inline constexpr std::array<u8, 8> PASSED_SUPPORTABLE = {0, 2, 2, 4, 8, 16, 32, 0};

// One file beside a pawn. Index: bits 0-4 White pawns of that file on ranks 1-5,
// bits 5-9 Black pawns on ranks 2-6. Value, for each rank k = 2..5 of the pawn's
// file, a 2-bit field at bits 2(k - 2): low byte 1 when a White pawn of that file
// can advance to guard the square (none of Black's blocks it), high byte 1 when
// a Black pawn can come down to attack it.
constexpr std::array<u16, 1024> make_pawn_support_pattern() {
    std::array<u16, 1024> t{};
    for (int index = 0; index < 1024; ++index) {
        auto white = [&](int rank) { return rank >= 1 && rank <= 5 && ((index >> (rank - 1)) & 1); };
        auto black = [&](int rank) { return rank >= 2 && rank <= 6 && ((index >> (rank + 3)) & 1); };
        u16 v = 0;
        for (int k = 2; k <= 5; ++k) {
            for (int j = 1; j <= k - 1; ++j) {
                if (!white(j)) continue;
                bool blocked = false;
                for (int i = j + 1; i <= k - 1; ++i) blocked |= black(i);
                if (!blocked) {
                    v |= static_cast<u16>(1u << (2 * (k - 2)));
                    break;
                }
            }
            for (int j = k + 1; j <= 6; ++j) {
                if (!black(j)) continue;
                bool blocked = false;
                for (int i = k + 1; i <= j - 1; ++i) blocked |= white(i);
                if (!blocked) {
                    v |= static_cast<u16>(1u << (8 + 2 * (k - 2)));
                    break;
                }
            }
        }
        t[index] = v;
    }
    return t;
}
inline constexpr auto PAWN_SUPPORT_PATTERN = make_pawn_support_pattern();
// A White pawn on rank 1 guards rank 2; a Black pawn on rank 6 attacks rank 5.
static_assert(PAWN_SUPPORT_PATTERN[1] == 0x55 && PAWN_SUPPORT_PATTERN[1 << 9] == 0x5500);
// A Black pawn on rank 3 keeps a White pawn on rank 1 from guarding ranks 4-5.
static_assert(PAWN_SUPPORT_PATTERN[1 | (1 << 6)] == 0x0105);

// The 2-bit field of a rank in either byte of a support word (0 off ranks 2-5).
constexpr u16 support_field(int rank) {
    return rank >= 2 && rank <= 5 ? static_cast<u16>(3u << (2 * (rank - 2))) : 0;
}
