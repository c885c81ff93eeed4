// History tables shared by move ordering and the search. Index: (type of the
// moving piece - 1) * 64 + to-square, plus 384 when Black moves. Threads share
// them without a lock: every access is a relaxed atomic one (an update lost to
// a race is harmless), which costs nothing on x86.
#pragma once

#include <atomic>

#include "board/base.h"

inline constexpr int HISTORY_SIZE = 768;
inline constexpr int HISTORY_BLACK = 384;
// An entry above this halves the whole history array.
inline constexpr u32 HISTORY_LIMIT = 60000;
// A tried count above this halves that entry's tried and good counts.
inline constexpr u32 HISTORY_TRIED_LIMIT = 65469;

extern u16 History[HISTORY_SIZE];       // + depth^2 per quiet cut-off
extern u16 HistoryGood[HISTORY_SIZE];   // + depth per quiet cut-off
extern u16 HistoryTried[HISTORY_SIZE];  // + depth per quiet move tried before a quiet cut-off
extern u8 HistoryRatio[HISTORY_SIZE];   // min(255, good * 256 / tried)

constexpr int history_index(int side, int type, int to) {
    return (type - 1) * 64 + to + (side ? HISTORY_BLACK : 0);
}

template <typename T>
inline T relaxed_load(const T& word) {
    return std::atomic_ref<T>(const_cast<T&>(word)).load(std::memory_order_relaxed);
}
template <typename T>
inline void relaxed_store(T& word, T value) {
    std::atomic_ref<T>(word).store(value, std::memory_order_relaxed);
}

inline u32 history_value(int index) { return relaxed_load(History[index]); }
inline u32 history_ratio(int index) { return relaxed_load(HistoryRatio[index]); }

// history 0, good 0, tried 1, ratio 0 for every entry.
void history_reset();
// history += amount; an entry above HISTORY_LIMIT halves every entry ((x + 1) >> 1).
void history_add(int index, u32 amount);
// good += good_amount (0 for a move tried without cut-off), tried += depth,
// halving both when tried exceeds HISTORY_TRIED_LIMIT; the ratio follows.
void history_count_try(int index, u32 good_amount, u32 depth);
