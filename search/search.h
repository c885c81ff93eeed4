// The search's state shared with the front end: what the engine is doing,
// why a search stops, and the node counter.
#pragma once

#include <atomic>

#include "board/base.h"

// 0 idle, 1-3 a search ended, 4 timed search, 6 ponder search, 7 speed measurement.
extern u32 SearchState;
inline constexpr u32 SEARCH_STATE_IDLE = 0;
inline constexpr u32 SEARCH_STATE_TIMED = 4;
inline constexpr u32 SEARCH_STATE_PONDER = 6;
inline constexpr u32 SEARCH_STATE_MEASURE = 7;

// 0 while a search runs; otherwise the reason it stops. Set only through
// search_set_stop, read only through search_stop_code.
extern std::atomic<u8> StopCode;
inline constexpr u8 STOP_COMMAND = 0x40;

inline u32 search_stop_code() { return StopCode.load(std::memory_order_relaxed); }
void search_set_stop(u8 code);
// "stop", or a command that needs an idle engine: stops a running search.
void search_stop_command();

// Depth of the iteration the root search is in (0 after a set-up).
extern i32 IterationDepth;
// Plies without capture or pawn move after which a position is a draw (99).
extern i32 FIFTY_MOVE_PLIES;

// At every board set-up: forgets the previous search and finishes the
// quiescence tables.
void search_reset_tables();

// Bit 0 the root side is being mated, bit 1 a mate score was seen at the root,
// bit 7 with a result kind in bits 8-11 when the root has no legal move.
extern u32 RootResultFlags;
inline constexpr u32 ROOT_RESULT_MATE_SEEN = 2;

// Every make and null move counts one node. Threads share the counter without
// a lock: a plain relaxed add, an occasional lost count is harmless.
extern std::atomic<u64> NodeCount;
inline void search_count_node() {
    NodeCount.store(NodeCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}
