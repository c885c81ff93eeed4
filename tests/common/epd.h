// Reads the perft fixtures: one position a line, "FEN ;D1 n ;D2 n ...".
#pragma once

#include <string>
#include <vector>

#include "board/base.h"

struct EpdLine {
    std::string fen;
    std::vector<u64> counts;  // counts[d - 1] = leaves at depth d
};

// Lines of a file in tests/fixtures; empty when it cannot be read.
std::vector<EpdLine> read_epd(const char* name);
