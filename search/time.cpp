// Time control: how long a search may run, when another iteration may start,
// and how the extra time follows the root score.
#include "search/time.h"

#include <algorithm>

#include "board/board.h"
#include "board/game.h"
#include "search/search.h"
#include "search/settings.h"

// Slot 0 holds the moves already played (filled by time_set_control); slots 1..3 hold the periods
// given. kind is PERIOD_UNUSED, PERIOD_REST_OF_GAME, PERIOD_REPEATS, or a positive repeat count.
TimePeriod TimeControlTable[4] = {{0, 0, 0, PERIOD_UNUSED},
                                  {0, 0, 0, PERIOD_UNUSED},
                                  {0, 0, 0, PERIOD_UNUSED},
                                  {0, 0, 0, PERIOD_UNUSED}};
// Per side, filled by time_update_budget; only changed in TIME_MODE_CLOCK.
i32 BudgetMovesToGo[2] = {0, 0};
i64 BudgetTimeLeft[2] = {0, 0};
i64 BudgetIncrement = 0;
u8 ClockMode = TIME_MODE_NO_CLOCK;
i32 SearchDepthCap = MAX_DEPTH;
i32 GoLimits[GO_LIMIT_WORDS] = {0, 0, 0, static_cast<i32>(TIME_NONE), 0, MAX_DEPTH, 0,
                                TIME_MODE_NO_CLOCK, 0, 0};
TimeLimits Limits = {0, 0, TIME_NONE, TIME_NONE, 0, 0};
// Milliseconds spent before the wall clock's last restart (set at ponderhit); time_elapsed_ms adds
// it back.
i64 TimeOffset = 0;
i32 HistoryReductionThreshold = 160;
// Running average of the best move's share of the iteration's nodes in percent, used to project
// the next iteration's time.
i32 BranchingAverage = 16;
i32 LastIterationScore = 0;
i32 LastIterationChange = 0;

namespace {

// Reserve kept back from the clock, and the larger one when the GUI is slow
// and there is no increment to make up for it.
constexpr i64 CLOCK_RESERVE_MS = 1500;
constexpr i64 LAG_RESERVE_MS = 8000;
constexpr i64 MIN_RESERVE_MS = 60;
// Moves the time is spread over at most.
constexpr i64 MAX_SPREAD_MOVES = 30;
// Plies after the book that get a little more time.
constexpr i64 BOOK_EXIT_PLIES = 5;
constexpr i64 NO_CLOCK_TARGET = 238000000;
constexpr i64 NO_CLOCK_MAXIMUM = 1524000000;
// Machine-speed factor bounds for the history reduction threshold.
constexpr i64 SLOW_MACHINE_FACTOR = 153599;
constexpr i64 FAST_MACHINE_FACTOR = 307200;
constexpr i32 THRESHOLD_STEP = 16;

i32 clamp_i32(i64 v) {
    return static_cast<i32>(std::clamp<i64>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

// Example: clock mode, 40 moves, 60000 ms, no increment or lag: a = 56250, b = 54750, per =
// 54750/30 = 1825, giving target 1825, soft 1095 and maximum 27375.
TimeBudget time_compute_budget(i32 mode, i64 moves_to_go, i64 time_left, i64 increment,
                               u32 option_word, i64 plies_after_book) {
    if (mode != TIME_MODE_CLOCK) return {NO_CLOCK_TARGET, TIME_NONE, NO_CLOCK_MAXIMUM};
    // At least one move, so (mtg - 1) is never negative and the division never sees zero.
    i64 mtg = std::max<i64>(moves_to_go, 1);
    i64 t = std::max<i64>(time_left, 0);
    i64 inc = std::max<i64>(increment, 0);
    i64 a = t - (t >> 4);
    i64 b = a - ((inc == 0 && (option_word & OPTION_GUI_TIME_LAG)) ? LAG_RESERVE_MS : CLOCK_RESERVE_MS);
    // b is floored at 60 ms even when the clock is below the reserve.
    b = std::max(b, MIN_RESERVE_MS);
    i64 inc_kept = inc - (inc >> 4);
    // Adds 15/16 of each increment still to come in the period.
    i64 total = b + (mtg - 1) * inc_kept;
    i64 per = total / std::min(mtg, MAX_SPREAD_MOVES);
    if (plies_after_book >= 1 && plies_after_book <= BOOK_EXIT_PLIES)
        per += ((BOOK_EXIT_PLIES + 1 - plies_after_book) * per) >> 4;
    if (option_word & OPTION_PONDER) per += per >> 2;
    TimeBudget budget;
    budget.target = std::min(b, per);
    budget.soft = budget.target * 6 / 10;
    // Half the total, but never below the target and never above b.
    budget.maximum = std::min(std::max(total / 2, budget.target), b);
    return budget;
}

// Example: a target of 1825 and 100000 nps give x = 7 · 390 = 2730, at or below the slow bound, so
// the threshold drops by 16.
i32 time_history_threshold(i64 target, i32 forward_pruning16, i64 calibrated_nps, u32 option_word) {
    i32 threshold = forward_pruning16;
    if (option_word & OPTION_STEADY_SEARCH) return threshold;
    // Values outside 16..240 are returned unchanged.
    if (forward_pruning16 <= 15 || forward_pruning16 > 240) return threshold;
    i64 x = 0;
    if (calibrated_nps > 255 && target > 255)
        x = std::min<i64>(target >> 8, 14400) * (calibrated_nps >> 8);
    if (x <= SLOW_MACHINE_FACTOR) threshold -= THRESHOLD_STEP;
    else if (x > FAST_MACHINE_FACTOR) threshold += THRESHOLD_STEP;
    return threshold;
}

i64 time_extra_for_score(i64 extra, i32 score, i32 root_status, u32 root_result_flags,
                         i32 fail_low, i32 changes, i64 target, i64 maximum) {
    // A losing mate score, unless the root result is flagged as mated, takes all the time up to
    // the maximum.
    if (score <= -MATE_BOUND && !(root_result_flags & ROOT_RESULT_MATED)) return maximum;
    if (root_status == ROOT_STATUS_FAIL_LOW) return 8 * target;
    if (root_status != ROOT_STATUS_NEW_BEST && root_status != ROOT_STATUS_FAIL_HIGH) return extra;
    // A drop in the previous iteration is added, so two falls in a row add up.
    i64 d = static_cast<i64>(score) - LastIterationScore;
    if (LastIterationChange < 0) d += LastIterationChange;
    if (d <= -4) {
        if (fail_low) d -= 32;
        // Example: one change and d = -20 give index (8 + 20) >> 3 = 3; after a fail low d = -52
        // and the index is 7. The index is capped at 63.
        i64 i = std::min<i64>((8 * static_cast<i64>(changes) - d) >> 3, 63);
        return TIME_EXTENSION_FACTOR[static_cast<std::size_t>(i)] * (target >> 4);
    }
    // Without a drop any positive extra is withdrawn; a negative one (a cut) is kept unless the
    // best move has changed.
    if (extra > 0) return 0;
    if (extra < 0 && changes > 0) return 0;
    return extra;
}

i64 time_elapsed_ms() { return time_wall_elapsed_ms() + TimeOffset; }

void time_update_deadline() {
    if (SearchState == SEARCH_STATE_TIMED) {
        if (GoLimits[GO_DEPTH] < IterationDepth) {
            search_set_stop(STOP_DEPTH_LIMIT);
            return;
        }
        // The wall clock restarts at ponderhit, so time already spent (TimeOffset) comes off
        // target plus extra; maximum and movetime are not reduced.
        Limits.deadline = std::min({Limits.maximum, Limits.target + Limits.extra - TimeOffset,
                                    static_cast<i64>(GoLimits[GO_MOVETIME])});
    } else if (SearchState == SEARCH_STATE_MEASURE) {
        // Measuring runs only to movetime.
        Limits.deadline = GoLimits[GO_MOVETIME];
    } else {
        Limits.deadline = TIME_NONE;
    }
}

// --- time-control periods and budgets ------------------------------------------

namespace {

// A side's cumulative clock in the current game record: the record's own
// clock when the side made that move, else the one before it.
i64 side_clock(int side) {
    // Indexes GameRecord at GamePly; GamePly must lie inside the record.
    const GameMoveRecord& current = GameRecord[GamePly];
    if (current.side == side) return current.clock_ms;
    return GamePly >= 1 ? GameRecord[GamePly - 1].clock_ms : 0;
}

// Moves a side has played in the game, from the game's first move number.
i64 moves_played(int side) { return (static_cast<i64>(GamePly) - side + GamePlyBase) / 2; }

}  // namespace

// Example: a single repeating period of 40 moves in 5400000 ms with no increment, 45 moves played:
// q = 1, r = 5, 35 moves to go and 10800000 - used left.
void time_update_budget(int side) {
    if (ClockMode != TIME_MODE_CLOCK) return;
    i64 used = side_clock(side);
    i64 n = moves_played(side);
    int current = -1;
    for (int k = 0; k < 4; ++k) {
        const TimePeriod& p = TimeControlTable[k];
        if (p.kind == PERIOD_UNUSED) continue;
        if (p.kind == PERIOD_REST_OF_GAME) {
            BudgetMovesToGo[side] = REST_OF_GAME_MOVES;
            BudgetTimeLeft[side] = p.time + n * p.increment - used;
            BudgetIncrement = p.increment;
            return;
        }
        if (p.kind == PERIOD_REPEATS) {
            current = k;
            break;
        }
        // A positive kind is a repeat count: the period spans repeats · moves moves.
        i64 repeats = p.kind;
        if (n < repeats * p.moves) {
            current = k;
            break;
        }
        n -= repeats * p.moves;
        // A finished period's time and increments are taken off the time used, so used counts only
        // the current period.
        used -= repeats * p.time + repeats * p.moves * static_cast<i64>(p.increment);
    }
    // Every counted period has passed and none open-ended follows: the budget stays as it was.
    if (current < 0) return;
    // Period 0 holds the moves already played; its continuation is period 1.
    if (current == 0) current = 1;
    const TimePeriod& p = TimeControlTable[current];
    // Guards the division and remainder below against a zero move count.
    if (p.moves == 0) return;
    i64 q = n / p.moves, r = n % p.moves;
    BudgetMovesToGo[side] = static_cast<i32>(p.moves - r);
    // q + 1 rounds of the period's time, plus the increment for every move played in it.
    BudgetTimeLeft[side] = (q + 1) * p.time + static_cast<i64>(p.increment) * n - used;
    BudgetIncrement = p.increment;
}

void time_set_record_clock(int which, u32 ms) {
    int side = which & 1;
    // The side's clock is on the current record if that side made it, else on the record before
    // it; before ply 1 it is always the current one.
    i32 ply = GameRecord[GamePly].side == side || GamePly < 1 ? GamePly : GamePly - 1;
    // which 0 and 1 set the clock; 2 and 3 add ms to it.
    game_record_set_clock(ply, which < 2 ? ms : GameRecord[ply].clock_ms + ms);
}

void time_set_control(int period, i32 moves, u32 time_ms, u32 increment_ms, i32 repeat) {
    if (period < 1 || period > 3) return;
    TimePeriod& p = TimeControlTable[period];
    p.time = time_ms;
    p.increment = increment_ms;
    if (period == 1) {
        // The moves played so far become period 0, both clocks at the larger.
        u32 m = static_cast<u32>(std::max(side_clock(WHITE), side_clock(BLACK)));
        time_set_record_clock(0, m);
        time_set_record_clock(1, m);
        TimePeriod& played = TimeControlTable[0];
        played.time = m;
        played.increment = 0;
        played.moves = static_cast<u16>(std::clamp<i64>(moves_played(static_cast<int>(SideToMove)), 0, 65535));
        // Kind 1: the played moves pass once, then period 1 takes over.
        played.kind = 1;
    } else if (TimeControlTable[period - 1].kind == PERIOD_REPEATS) {
        // A previous open-ended period becomes a single pass, so that this period follows it.
        TimeControlTable[period - 1].kind = 1;
    }
    // A moves count must fit its 16 bits and is never 0 in a counted period.
    if (moves <= 0) {
        p.kind = PERIOD_REST_OF_GAME;
        p.moves = REST_OF_GAME_MOVES;
    } else {
        // Only periods 1 and 2 take a repeat count, its low 8 bits; otherwise, and when those bits
        // are zero, the period repeats until the game ends.
        p.kind = (period < 3 && repeat != 0 && (repeat & 255) != 0) ? static_cast<i16>(repeat & 255)
                                                                    : PERIOD_REPEATS;
        p.moves = static_cast<u16>(std::min(moves, 65535));
    }
    // Marks only the next period unused; a later one keeps its kind.
    if (period < 3) TimeControlTable[period + 1].kind = PERIOD_UNUSED;
}

void time_set_mode(int reset, u8 mode) {
    if (reset) {
        // A reset keeps the OPTION_KEEP_MASK bits and restores the defaults in all the rest.
        OptionFlags = (OptionFlags & OPTION_KEEP_MASK) | OPTION_DEFAULTS;
        limits_reset();
        search_settings_reset();
    }
    ClockMode = mode;
    // GoLimits holds only the low four bits of the mode.
    GoLimits[GO_MODE] = mode & 15;
    time_update_budget(WHITE);
    time_update_budget(BLACK);
    time_restart_clocks();
}

void time_forget_periods() {
    for (int period = 1; period <= 3; ++period) TimeControlTable[period].kind = PERIOD_UNUSED;
}

void time_clear_controls() {
    TimeControlTable[0] = {0, 0, 0, PERIOD_UNUSED};
    time_update_budget(WHITE);
    time_update_budget(BLACK);
    time_restart_clocks();
}

void time_record_move(int, i32 ply, i32 score, u64 nodes, i32 depth, u16 flags) {
    // Wall time since the last restart, clamped to the record's 32 bits.
    i64 elapsed = std::clamp<i64>(time_wall_elapsed_ms(), 0, UINT32_MAX);
    game_record_set(ply, static_cast<u32>(elapsed), flags, score, depth);
    time_update_budget(static_cast<int>(SideToMove));
    game_count_ply(ply, nodes);
    time_restart_clocks();
}

// --- limits of "go" -----------------------------------------------------------

void limits_reset() {
    GoLimits[GO_MOVETIME] = static_cast<i32>(TIME_NONE);
    GoLimits[GO_DEPTH] = MAX_DEPTH;
}

// Clamped to 0..TIME_NONE before narrowing to i32.
void limits_set_movetime(i64 ms) { GoLimits[GO_MOVETIME] = clamp_i32(std::clamp<i64>(ms, 0, TIME_NONE)); }

// Iterations never go beyond MAX_DEPTH: the per-ply arrays hold 64 plies.
void limits_set_depth(i32 depth) { GoLimits[GO_DEPTH] = std::clamp(depth, 1, MAX_DEPTH); }

void limits_set_mode(i32 mode) { GoLimits[GO_MODE] = mode & 15; }

void limits_get(u32 out[GO_LIMIT_WORDS]) {
    for (int i = 0; i < GO_LIMIT_WORDS; ++i) out[i] = static_cast<u32>(GoLimits[i]);
}

void limits_set(const u32 in[GO_LIMIT_WORDS]) {
    for (int i = 0; i < GO_LIMIT_WORDS; ++i) GoLimits[i] = static_cast<i32>(in[i]);
}

// --- a search's time --------------------------------------------------------

void time_allocate(i64 moves_to_go, i64 time_left, i64 increment) {
    // A new search starts with no carried time, no extra and no changes.
    TimeOffset = 0;
    Limits.extra = 0;
    Limits.changes = 0;
    u32 option_word = search_flags();
    Position& pos = root_position();
    // The plies since the book are the root ply minus LastBookPly; the budget bonus applies only
    // for 1..5.
    TimeBudget budget = time_compute_budget(GoLimits[GO_MODE], moves_to_go, time_left, increment,
                                            option_word,
                                            static_cast<i64>(pos.ply) - LastBookPly);
    Limits.target = budget.target;
    Limits.soft = budget.soft;
    Limits.maximum = budget.maximum;
    HistoryReductionThreshold =
        time_history_threshold(Limits.target, SearchSettings[2], CalibratedNps, option_word);
    InfoPollCount = 0;
    NodeCountdown.store(0, std::memory_order_relaxed);
    // As in time_update_deadline, but TimeOffset is zero here.
    if (SearchState == SEARCH_STATE_TIMED) {
        if (GoLimits[GO_DEPTH] >= IterationDepth)
            Limits.deadline = std::min({Limits.maximum, Limits.target + Limits.extra,
                                        static_cast<i64>(GoLimits[GO_MOVETIME])});
        else
            search_set_stop(STOP_DEPTH_LIMIT);
    } else if (SearchState == SEARCH_STATE_MEASURE) {
        Limits.deadline = GoLimits[GO_MOVETIME];
    } else {
        Limits.deadline = TIME_NONE;
    }
    // The init poll caps CurrentNps at CalibratedNps and sets the first NodeCountdown.
    time_poll(1);
}

// An even recapture: the best move takes back on the square of the last game
// move, and the piece there is worth what that move captured.
static bool best_move_recaptures(const Position& pos, Move best) {
    // undo[1] is taken as the record of the last game move; its captured type is compared with the
    // piece now on its destination.
    const UndoRecord& last = pos.undo[1];
    int to = move_to(last.move);
    if (move_to(best) != to) return false;
    return PIECE_VALUES[pos.piece_type[to]] == PIECE_VALUES[last.captured_type];
}

i32 time_iteration_done() {
    // Percent of the iteration's nodes spent under the best move; the +1 avoids division by zero.
    i64 share = 100 * static_cast<i64>(BestMoveNodes) / (static_cast<i64>(IterationNodes) + 1);
    search_set_iteration_depth(IterationDepth + 1);
    if ((IterationDepth > GoLimits[GO_DEPTH] &&
         (SearchState == SEARCH_STATE_TIMED || IterationDepth > MAX_DEPTH)) ||
        IterationDepth > SearchDepthCap) {
        search_set_iteration_depth(IterationDepth - 1);
        return ITERATE_STOP;
    }
    if (IterationDepth == 1) {
        LastIterationScore = RootScore;
        LastIterationChange = 0;
        Limits.changes = 0;
        return ITERATE_CONTINUE;
    }
    const Position& pos = root_position();
    // An easy move cuts time. Example: target 2000 gives extra -1000; an even recapture makes it
    // -1500; a large node share -1750; a rise of more than 64 halves it to -875.
    if (StableIterations == IterationDepth - 1 && RootFailLow == 0 && EasyMove &&
        RootMoveTable[0].score > EasyMoveSecond + EASY_MOVE_MARGIN) {
        i64 h = Limits.target >> 1;
        Limits.extra = -h;
        if (best_move_recaptures(pos, RootMoveTable[0].pv[1])) {
            h /= 2;
            Limits.extra -= h;
        }
        // 17 - phase + 68 is 85 - phase percent.
        if (share >= 17 - pos.phase + 68) Limits.extra -= h / 2;
        if (RootScore - PreviousScore > 64) Limits.extra /= 2;
    }
    i64 e = time_elapsed_ms();
    BranchingAverage = static_cast<i32>((std::max<i64>(share, 16) + BranchingAverage) / 2);
    // Example: e = 1000 and an average of 50 project 1000 + 1000 = 2000 ms.
    i64 projection = e + (2 * e * BranchingAverage) / 100;
    LastIterationChange = RootScore - LastIterationScore;
    LastIterationScore = RootScore;
    if (SearchState == SEARCH_STATE_TIMED) {
        i64 allowed = Limits.target + Limits.extra;
        // Past the soft limit, with no fail low, no change and a projection over the allowed time,
        // there is no reason to start another iteration.
        bool no_reason = e > Limits.soft && RootFailLow == 0 && Limits.changes == 0 &&
                         projection > allowed;
        if (e > allowed || no_reason) {
            // The depth goes back, since the next iteration will not run.
            search_set_iteration_depth(IterationDepth - 1);
            search_set_stop(STOP_TIME_USED);
            return ITERATE_STOP;
        }
    }
    time_update_deadline();
    time_poll(0);
    // Changes count per iteration, so they are cleared after the deadline uses them.
    Limits.changes = 0;
    return ITERATE_CONTINUE;
}
