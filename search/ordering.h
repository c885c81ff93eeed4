// Move ordering: the generators of the board with the search's ordering
// passes over the list they fill (exchange charge, checks, killers, history).
#pragma once

#include "board/board.h"

// The board's generators (same arguments) followed by the ordering pass their
// flags ask for: flags 0 rescoring by killers and history, any other value
// the exchange-charge pass (with the check survey when flags & 2).
int search_generate_all(SearchTree& tree, int side, int search_ply, int flags);
int search_generate_tactical(SearchTree& tree, int side, int search_ply, int kind);
int search_generate_evasions(SearchTree& tree, int side, int search_ply, int flags, u32* info);

// Ordering passes over [first, last) and [tree.movelist(search_ply), last).
void search_score_moves(Position& pos, int side, int flags, MoveEntry* first, MoveEntry* last);
void search_rescore_quiet(SearchTree& tree, int side, int search_ply, MoveEntry* last);
