// Test helpers for the board: a consistency check of a Position's incremental
// state against a fresh recomputation from its board, and a field-wise
// comparison of two Positions for make/unmake round trips.
#pragma once

#include <string>

#include "board/board.h"

// Empty when the Position is consistent; otherwise a description of the first
// difference found. Checks piece lists and slots, both attack maps (weights,
// direct, xray, xray_weight, count), hanging values, sums and sets, material,
// signatures, the per-type sets of live pieces, pawn ranks and files, the
// en-passant square and the key. Key A may differ from the recomputation by
// corner square keys only (castling state is history); hanging values are not
// compared where the exchange classes are not monotone (see the .cpp).
std::string board_check_consistency(const Position& pos);

// Empty when two Positions agree in every field that a make followed by its
// unmake must restore; otherwise the name of the first field that differs.
// Left out: balance_change, last_gain, saved_hanging_sum, dirty_set,
// moved_count and slot_bit of empty squares, and undo records above the top.
std::string board_compare_restored(const Position& before, const Position& after);

// Sets the root position up from FEN text (copied, since set-up edits it)
// through the front end, as the engine does;
// fen_parse's result.
int setup_fen(const char* fen);

// "e4" for square 28.
std::string square_name(int square);
