// Storage and updates of the history tables.
#include "search/history.h"

// Written by every thread: kept off the cache lines of other globals.
alignas(64) u16 History[HISTORY_SIZE];
alignas(64) u16 HistoryGood[HISTORY_SIZE];
alignas(64) u16 HistoryTried[HISTORY_SIZE];
alignas(64) u8 HistoryRatio[HISTORY_SIZE];

// Tried starts at 1 so that the ratio's divisor is never zero; the halving below keeps it at 1 or
// more.
void history_reset() {
    for (int i = 0; i < HISTORY_SIZE; ++i) {
        relaxed_store(History[i], u16{0});
        relaxed_store(HistoryGood[i], u16{0});
        relaxed_store(HistoryTried[i], u16{1});
        relaxed_store(HistoryRatio[i], u8{0});
    }
}

void history_add(int index, u32 amount) {
    u32 value = relaxed_load(History[index]) + amount;
    relaxed_store(History[index], static_cast<u16>(value));
    // The sum is stored before the test, so a halving includes it: 59990 + 20 = 60010 becomes
    // 30005.
    if (value <= HISTORY_LIMIT) return;
    for (int i = 0; i < HISTORY_SIZE; ++i)
        relaxed_store(History[i], static_cast<u16>((relaxed_load(History[i]) + 1u) >> 1));
}

void history_count_try(int index, u32 good_amount, u32 depth) {
    u32 good = relaxed_load(HistoryGood[index]) + good_amount;
    u32 tried = relaxed_load(HistoryTried[index]) + depth;
    // Halving both counts keeps the ratio about the same: tried 65400 + 100 = 65500 becomes 32750,
    // and good is halved alongside.
    if (tried > HISTORY_TRIED_LIMIT) {
        tried = (tried + 1) >> 1;
        good = (good + 1) >> 1;
    }
    relaxed_store(HistoryGood[index], static_cast<u16>(good));
    relaxed_store(HistoryTried[index], static_cast<u16>(tried));
    // Good 3 over tried 12 gives 64; a ratio of 256 or more is capped at 255.
    u32 ratio = good * 256 / tried;
    relaxed_store(HistoryRatio[index], static_cast<u8>(ratio > 255 ? 255 : ratio));
}
