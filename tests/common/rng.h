// A fixed 64-bit generator for fuzz tests, so that every run sees the same cases.
#pragma once

#include <cstddef>

#include "board/base.h"

struct Rng {
    u64 state;
    u64 next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    int below(int n) { return static_cast<int>(next() % static_cast<u64>(n)); }
    bool chance(int percent) { return below(100) < percent; }
    template <typename T, std::size_t N>
    const T& pick(const T (&list)[N]) { return list[below(static_cast<int>(N))]; }
};
