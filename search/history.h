// History tables shared by move ordering and the search. Index: (type of the
// moving piece - 1) * 64 + to-square, plus 384 when Black moves.
#pragma once

#include "board/base.h"

inline constexpr int HISTORY_SIZE = 768;
inline constexpr int HISTORY_BLACK = 384;

extern u16 History[HISTORY_SIZE];       // + depth^2 per quiet cut-off
extern u16 HistoryGood[HISTORY_SIZE];   // + depth per quiet cut-off
extern u16 HistoryTried[HISTORY_SIZE];  // + depth per quiet move tried before a quiet cut-off
extern u8 HistoryRatio[HISTORY_SIZE];   // min(255, good * 256 / tried)

constexpr int history_index(int side, int type, int to) {
    return (type - 1) * 64 + to + (side ? HISTORY_BLACK : 0);
}
