// Small constant tables that several parts of the evaluation share: distance
// to the edge of the board and the centre weights built from it.
#pragma once

#include <array>

#include "board/base.h"

// By file or rank: 0 on the edge, 3 in the middle.
inline constexpr std::array<u8, 8> EDGE_DISTANCE = {0, 1, 2, 3, 3, 2, 1, 0};

constexpr std::array<u8, 64> make_centre_weights() {
    std::array<u8, 64> t{};
    for (int s = 0; s < 64; ++s) t[s] = static_cast<u8>(EDGE_DISTANCE[s & 7] + EDGE_DISTANCE[s >> 3]);
    return t;
}
// By square: edge distance of the file plus that of the rank, 0 to 6. Exactly 0
// in the four corners and 1 on the squares beside a corner, which the endgame
// knowledge relies on.
inline constexpr auto CENTRE_WEIGHTS = make_centre_weights();

static_assert(CENTRE_WEIGHTS[0] == 0 && CENTRE_WEIGHTS[7] == 0 && CENTRE_WEIGHTS[56] == 0 &&
              CENTRE_WEIGHTS[63] == 0);
static_assert(CENTRE_WEIGHTS[1] == 1 && CENTRE_WEIGHTS[8] == 1 && CENTRE_WEIGHTS[62] == 1);
static_assert(CENTRE_WEIGHTS[27] == 6 && CENTRE_WEIGHTS[9] == 2);
