// The search's settings (eval/settings.h), the wall and processor clocks,
// and the random-number generator.
#pragma once

#include "board/base.h"
#include "eval/settings.h"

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
