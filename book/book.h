// Opening book and learning.
#pragma once

#include "board/base.h"

// Game ply of the last book move played, -1 none.
extern i32 LastBookPly;

// Reads the learning file and stores its entries in the transposition table.
void learn_load_positions();
