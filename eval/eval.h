// The static evaluation: scores in units of 128 per pawn, from the side to
// move's view.
#pragma once

#include "board/base.h"

// Set-up starts a game with no development counted.
void eval_reset_development_counts();

// The evaluation cache, sized and cleared with the transposition table.
// Returns the size tag (kb x 64), 0 when the allocation failed.
u32 evalcache_alloc(u32 kb);
void evalcache_clear();
void evalcache_free();
