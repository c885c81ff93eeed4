// The static evaluation: scores in units of 128 per pawn, from the side to
// move's view.
#pragma once

#include <array>

#include "board/base.h"

// Set-up starts a game with no development counted.
void eval_reset_development_counts();

// The evaluation cache, sized and cleared with the transposition table.
// Returns the size tag (kb x 64), 0 when the allocation failed.
u32 evalcache_alloc(u32 kb);
void evalcache_clear();
void evalcache_free();

// --- game phase -------------------------------------------------------------
// Recomputes the Position's phase words and trade term when the material of
// either side changed since the last call.
void eval_update_phase(Position* pos);

// --- root tables, prepared once per search ----------------------------------
// Builds the root piece-square tables, storm settings and mop-up table from
// the root Position. Called by the root search before its first iteration.
void eval_prepare_root();

// Piece-square values by (piece type - 1, side, square); read-only while a
// search runs.
extern i16 RootPieceSquare[6][2][64];
inline i32 root_table(int type, int side, int square) {
    return RootPieceSquare[type - 1][side][square];
}
// Minor pieces (of four) that have left b1, c1, f1, g1 (b8, c8, f8, g8); kept
// for a game, cleared by set-up.
extern u8 DevelopmentCount[2];
// Pawn-storm mode by side (4 = no storm) and the files it storms (bit per file).
inline constexpr u8 STORM_NONE = 4;
extern u8 StormMode[2];
extern u8 StormFileMask[2];
// Square table that drives a lone king: CENTRE_DISTANCE, or a corner table
// for king, bishop and knight against king.
extern const i8* MopUpTable;
extern const std::array<i8, 64> CENTRE_DISTANCE;
extern const std::array<i8, 64> KBNK_CORNER_LIGHT_BISHOP;
extern const std::array<i8, 64> KBNK_CORNER_DARK_BISHOP;

// What the root preparation saw of the pawns: counts of blocked (a pawn on
// the next square) and free pawns, file sets, and the weights derived from them.
struct RootPawnSummary {
    u8 blocked[2];
    u8 free[2];
    u8 files[2];
    i32 knight_weight;       // K
    i32 bishop_weight;       // B
    i32 majority_bonus[2];   // Wb, Bb
};
extern RootPawnSummary RootPawns;

// --- pawn structure -----------------------------------------------------------
// Pawn term of both sides from White's view (White's pawns - Black's); fills
// the centre bytes and the promotion threats in the threat slots.
int eval_pawns(Position* pos, int side);
