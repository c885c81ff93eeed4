// Steps of eval_evaluate that tests reach on their own: whether a position may
// be looked up in the tablebases, and what a tablebase answer scores.
#pragma once

#include "eval/eval.h"

// Use Tablebases on; at the root (search ply 1 or 2 with the root depth)
// or after a capture or promotion at least Tablebase Depth deep; 3 to
// SearchTablebaseMen men on the board.
bool eval_tablebase_allowed(const Position* pos, int search_ply, int depth);

// The result kind of a tablebase answer n (moves to mate, 0 a draw), with its
// score in *score; RESULT_KIND_NONE for a draw while SwindleActive is set.
int eval_tablebase_result(const Position* pos, int side, int search_ply, i32 n, int* score);
