// Time control and search limits: the game's time-control periods, each side's
// budget, the limits set by "go", the allocation of a search's time and the
// decision whether another iteration may start. All times are milliseconds on
// 64 bits.
#pragma once

#include <array>

#include "board/base.h"

// "None" for deadlines, soft limits and the movetime cap.
inline constexpr i64 TIME_NONE = 2000000000;
// Time mode (GoLimits word 7, ClockMode): 4 a game clock, 3 no clock.
inline constexpr i32 TIME_MODE_CLOCK = 4;
inline constexpr i32 TIME_MODE_NO_CLOCK = 3;
// Moves a rest-of-game period counts as.
inline constexpr i32 REST_OF_GAME_MOVES = 30;

// Period kinds.
inline constexpr i16 PERIOD_UNUSED = -2;
inline constexpr i16 PERIOD_REPEATS = -1;
inline constexpr i16 PERIOD_REST_OF_GAME = 0;

struct TimePeriod {
    u32 time;       // ms granted for the period (period 0: the clock used so far)
    u32 increment;  // ms added per move
    u16 moves;      // never 0 in a period that can be current
    i16 kind;       // PERIOD_* or n > 0: played n times
};
extern TimePeriod TimeControlTable[4];

extern i32 BudgetMovesToGo[2];
extern i64 BudgetTimeLeft[2];
extern i64 BudgetIncrement;
// 4 when the last "go" gave clock times, 3 otherwise.
extern u8 ClockMode;

// The limits of "go", copied whole by limits_get/limits_set. Only three
// words mean anything; the rest are carried.
inline constexpr int GO_LIMIT_WORDS = 10;
inline constexpr int GO_MOVETIME = 3;  // time cap in ms, TIME_NONE = none
inline constexpr int GO_DEPTH = 5;     // iteration depth limit, 1..MAX_DEPTH
inline constexpr int GO_MODE = 7;      // TIME_MODE_*
extern i32 GoLimits[GO_LIMIT_WORDS];
// The deepest iteration any search starts, pondering and "infinite" ones
// too: MAX_DEPTH in the programs. Tooling that runs a great many searches
// through the command handler (the fuzz targets) lowers it.
extern i32 SearchDepthCap;

struct TimeLimits {
    i64 target;
    i64 maximum;
    i64 deadline;  // wall ms since the clock start (TimeOffset not included)
    i64 soft;      // no new iteration after it without a reason
    i64 extra;     // granted (or, negative, withdrawn) time
    i32 changes;   // best-move changes in the current iteration
};
extern TimeLimits Limits;

// Time used before the current clock start: the pondering time after
// "ponderhit", 0 otherwise.
extern i64 TimeOffset;
// Running average of the best move's share of an iteration's nodes, percent.
extern i32 BranchingAverage;
extern i32 LastIterationScore;
extern i32 LastIterationChange;

// Extra time in sixteenths of the target, by how far the root score fell.
inline constexpr std::array<u8, 64> TIME_EXTENSION_FACTOR = {
    2,   5,   8,   11,  15,  20,  26,  32,  37,  42,  47,  52,  56,  60,  64,  68,
    72,  75,  78,  81,  84,  87,  90,  93,  96,  99,  101, 103, 105, 107, 108, 109,
    110, 111, 112, 113, 114, 115, 115, 116, 116, 117, 117, 118, 118, 119, 119, 120,
    120, 121, 121, 122, 122, 123, 123, 124, 124, 125, 125, 126, 126, 127, 127, 128};
static_assert(TIME_EXTENSION_FACTOR[0] == 2 && TIME_EXTENSION_FACTOR[63] == 128);

// What time_allocate derives from the clock values, as a pure function.
struct TimeBudget {
    i64 target;
    i64 soft;
    i64 maximum;
};
// mode: TIME_MODE_*; plies_after_book: root ply - LastBookPly; the option
// word supplies Ponder and GUI Time Lag.
TimeBudget time_compute_budget(i32 mode, i64 moves_to_go, i64 time_left, i64 increment,
                               u32 option_word, i64 plies_after_book);
// Expected speed-up of the parallel search x 16, by processor count - 1.
inline constexpr std::array<i32, 8> SPEEDUP_BY_PROCESSORS = {16, 28, 39, 49, 58, 66, 73, 79};
// The parallel build's factor for this machine; 0 in the single-processor
// build, which does not scale.
i32 time_speedup_factor();
// HistoryReductionThreshold for a search of that target on this machine;
// speedup16, when not 0, scales the machine-speed product by speedup16 / 16.
i32 time_history_threshold(i64 target, i32 forward_pruning16, i64 calibrated_nps, u32 option_word,
                           i32 speedup16 = 0);
// Extra time after a root move got score s (the extra-time rule).
i64 time_extra_for_score(i64 extra, i32 score, i32 root_status, u32 root_result_flags,
                         i32 fail_low, i32 changes, i64 target, i64 maximum);

// Time-control periods and budgets.
void time_set_control(int period, i32 moves, u32 time_ms, u32 increment_ms, i32 repeat);
void time_set_mode(int reset, u8 mode);
// Forgets the clock state of the game: a new game starts without time control.
void time_clear_controls();
// Start-up: periods 1-3 of the control table unused.
void time_forget_periods();
void time_update_budget(int side);
void time_record_move(int side, i32 ply, i32 score, u64 nodes, i32 depth, u16 flags);
void time_set_record_clock(int which, u32 ms);

// Limits of "go".
void limits_reset();
void limits_set_movetime(i64 ms);
void limits_set_depth(i32 depth);
void limits_set_mode(i32 mode);
void limits_get(u32 out[GO_LIMIT_WORDS]);
void limits_set(const u32 in[GO_LIMIT_WORDS]);

// At every search start; at iteration boundaries (3 go on, 5 stop).
void time_allocate(i64 moves_to_go, i64 time_left, i64 increment);
inline constexpr i32 ITERATE_CONTINUE = 3;
inline constexpr i32 ITERATE_STOP = 5;
i32 time_iteration_done();
// Wall ms since the clock start plus TimeOffset.
i64 time_elapsed_ms();
// Recomputes the deadline from the limits (after extra time changed).
void time_update_deadline();
