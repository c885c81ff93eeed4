// Time control and search limits.
#pragma once

#include "board/base.h"

// Forgets the clock state of the game: a new game starts without time control.
void time_clear_controls();
