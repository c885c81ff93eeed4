// A plain move generator for board tests, written from the rules of chess by
// scanning the board (no attack maps), so that make and unmake can be checked
// against published perft counts before and apart from the engine's own
// generators.
#pragma once

#include <vector>

#include "board/board.h"

// Whether a side attacks a square, by scanning the board.
bool test_square_attacked(const Position& pos, int square, int by_side);

// Pseudo-legal moves of the side to move, with the engine's move encoding:
// capture kind 4, promotions by their kind (also when capturing), en passant
// 5, castling 1 (king two squares; under Chess960 rules king square to rook
// square). Castling is generated only when it is legal.
std::vector<Move> test_pseudo_legal_moves(const Position& pos);

// The legal ones: made, kept when a board scan finds the mover's king not
// attacked afterwards, and unmade. Only make and unmake are the engine's.
std::vector<Move> test_legal_moves(Position& pos);

// Leaves of the legal move tree to the given depth.
u64 test_perft(Position& pos, int depth);
