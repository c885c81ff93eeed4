// The static evaluation: scores in units of 128 per pawn, from the side to
// move's view.
#pragma once

#include "board/base.h"

// Set-up starts a game with no development counted.
void eval_reset_development_counts();
