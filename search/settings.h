// The search's settings record, the wall and processor clocks, and the
// random-number generator.
#pragma once

#include "board/base.h"
#include "uci/options.h"

// Word 0 copy of OptionFlags, 1 minus Threat Depth, 2 Forward Pruning x 16,
// 3 Tablebase Depth, 4 minus the draw value in score units; the parallel
// build adds the threads in use and the processor count.
inline constexpr int SEARCH_SETTINGS_WORDS = MULTI_PROCESSOR ? 7 : 5;
extern i32 SearchSettings[SEARCH_SETTINGS_WORDS];

inline u32 search_flags() { return static_cast<u32>(SearchSettings[0]); }

void search_settings_reset();
void search_settings_set_flags(u32 w);
void search_settings_set_threat_depth(i32 n);
void search_settings_set_forward_pruning(i32 v);
void search_settings_store(i32 out[5]);
void search_settings_load(const i32 in[5]);

// Clocks in milliseconds since their last start, as 64-bit signed values.
inline constexpr i64 CLOCK_FAILED_MS = 999999999;
void time_wall_start();
i64 time_wall_elapsed_ms();
void time_cpu_start();
i64 time_cpu_elapsed_ms();
void time_restart_clocks();

extern u32 RandomState;
void util_random_seed(u32 seed);
u32 util_random_next();
