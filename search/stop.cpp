// Stop codes and engine states.
#include "search/search.h"

u32 SearchState = SEARCH_STATE_IDLE;
std::atomic<u8> StopCode{0};
std::atomic<u64> NodeCount{0};
i32 IterationDepth = 0;
i32 FIFTY_MOVE_PLIES = 99;

void search_set_stop(u8 code) { StopCode.store(code, std::memory_order_relaxed); }

void search_stop_command() {
    if (SearchState & 4) search_set_stop(STOP_COMMAND);
}
