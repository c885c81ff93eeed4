// The search's settings (eval/settings.h), the wall and processor clocks,
// and the random-number generator.
#pragma once

#include "board/base.h"
#include "eval/settings.h"

// The option word the front end keeps (bits in eval/settings.h) and the
// lines the MultiPV option asks for, 1..127: read by the search and the book,
// changed only through the functions below.
extern u32 OptionFlags;
extern u8 MultiPvCount;
void search_set_option_word(u32 word);
void search_set_multipv(u8 lines);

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
