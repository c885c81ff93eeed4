// Time allocation, the iteration test, the extra-time rule and the limits.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "board/game.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/time.h"
#include "uci/options.h"

namespace {

constexpr u32 PONDER_OFF = OPTION_DEFAULTS & ~OPTION_PONDER;
constexpr u32 PONDER_ON = OPTION_DEFAULTS | OPTION_PONDER;
constexpr u32 LAG_ON = PONDER_OFF | OPTION_GUI_TIME_LAG;
// Far from the book: no bonus for the first plies after it.
constexpr i64 NO_BOOK = 100;

TEST(TimeBudget, ClockFormulas) {
    struct Case {
        const char* name;
        i64 moves_to_go, time_left, increment;
        u32 options;
        i64 plies_after_book;
        i64 target, soft, maximum;
    };
    const Case cases[] = {
        {"sudden death", 30, 60000, 0, PONDER_OFF, NO_BOOK, 1825, 1095, 27375},
        {"sudden death, ponder", 30, 60000, 0, PONDER_ON, NO_BOOK, 2281, 1368, 27375},
        {"increment", 30, 60000, 1000, PONDER_OFF, NO_BOOK, 2731, 1638, 40976},
        {"GUI lag, no increment", 30, 60000, 0, LAG_ON, NO_BOOK, 1608, 964, 24125},
        {"GUI lag with increment", 30, 60000, 1000, LAG_ON, NO_BOOK, 2731, 1638, 40976},
        {"almost no time: 60 ms reserve", 30, 100, 0, LAG_ON, NO_BOOK, 2, 1, 30},
        {"movestogo 10", 10, 60000, 0, PONDER_OFF, NO_BOOK, 5475, 3285, 27375},
        {"movestogo 1", 1, 60000, 0, PONDER_OFF, NO_BOOK, 54750, 32850, 54750},
        // 40 moves to go spread over 30 at most, increments for all 39 to come.
        {"movestogo 40 with increment", 40, 60000, 1000, PONDER_OFF, NO_BOOK, 3044, 1826, 45666},
        {"first ply after the book", 30, 60000, 0, PONDER_OFF, 1, 2395, 1437, 27375},
        {"fifth ply after the book", 30, 60000, 0, PONDER_OFF, 5, 1939, 1163, 27375},
        {"sixth ply after the book", 30, 60000, 0, PONDER_OFF, 6, 1825, 1095, 27375},
        // Long clocks need 64 bits: 4e12 ms.
        {"huge clock", 30, 4000000000000, 0, PONDER_OFF, NO_BOOK, 124999999950, 74999999970,
         1874999999250},
        // A budget never spreads over fewer than one move.
        {"no moves to go", 0, 60000, 0, PONDER_OFF, NO_BOOK, 54750, 32850, 54750},
    };
    for (const Case& c : cases) {
        TimeBudget b = time_compute_budget(TIME_MODE_CLOCK, c.moves_to_go, c.time_left, c.increment,
                                           c.options, c.plies_after_book);
        EXPECT_EQ(b.target, c.target) << c.name;
        EXPECT_EQ(b.soft, c.soft) << c.name;
        EXPECT_EQ(b.maximum, c.maximum) << c.name;
    }
    TimeBudget none = time_compute_budget(TIME_MODE_NO_CLOCK, 30, 60000, 0, PONDER_ON, 1);
    EXPECT_EQ(none.target, 238000000);
    EXPECT_EQ(none.maximum, 1524000000);
    EXPECT_EQ(none.soft, TIME_NONE);
}

TEST(TimeBudget, MachineSpeedMovesTheReductionThreshold) {
    struct Case {
        i64 target;
        i32 forward_pruning16;
        i64 nps;
        u32 options;
        i32 threshold;
    };
    const Case cases[] = {
        {1825, 160, 100000, 0, 144},            // short target: reduce less
        {238000000, 160, 100000, 0, 176},       // long search on a fast machine: more
        {238000000, 160, 100000, OPTION_STEADY_SEARCH, 160},
        {100000, 160, 140000, 0, 160},          // x = 390 * 546 = 212940: in between
        {238000000, 160, 255, 0, 144},          // no measured rate counts as slow
        {238000000, 0, 100000, 0, 0},           // Forward Pruning 0 is left alone
        {238000000, 15, 100000, 0, 15},
        {238000000, 240, 100000, 0, 256},
        {238000000, 256, 100000, 0, 256},
    };
    for (const Case& c : cases)
        EXPECT_EQ(time_history_threshold(c.target, c.forward_pruning16, c.nps, c.options), c.threshold)
            << c.target << " " << c.forward_pruning16 << " " << c.nps;
}

TEST(TimeBudget, ExtraTimeRule) {
    LastIterationScore = 100;
    LastIterationChange = 0;
    const i64 target = 1600, maximum = 20000;
    struct Case {
        const char* name;
        i64 extra;
        i32 score, status;
        u32 result_flags;
        i32 fail_low, changes;
        i64 expected;
    };
    const Case cases[] = {
        {"mate against us first seen", 0, -7800, ROOT_STATUS_NEW_BEST, 0, 0, 0, maximum},
        {"mate already known", 0, -7900, ROOT_STATUS_RUNNING, ROOT_RESULT_MATED, 0, 0, 0},
        {"running: unchanged", 123, -50, ROOT_STATUS_RUNNING, 0, 0, 0, 123},
        {"first move fails low", 0, 50, ROOT_STATUS_FAIL_LOW, 0, 1, 0, 8 * target},
        // d = -4 -> i = (0 + 4) >> 3 = 0
        {"small drop", 0, 96, ROOT_STATUS_NEW_BEST, 0, 0, 0, 2 * 100},
        // d = -100 - 32 -> i = (16 + 132) >> 3 = 18
        {"big drop after a fail low", 0, 0, ROOT_STATUS_FAIL_HIGH, 0, 1, 2, 78 * 100},
        {"drop beyond the table", 0, -3000, ROOT_STATUS_NEW_BEST, 0, 0, 0, 128 * 100},
        {"score holds: grant withdrawn", 500, 97, ROOT_STATUS_NEW_BEST, 0, 0, 0, 0},
        {"score holds, easy move kept", -800, 120, ROOT_STATUS_NEW_BEST, 0, 0, 0, -800},
        {"score holds, best move changed", -800, 120, ROOT_STATUS_NEW_BEST, 0, 0, 1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(time_extra_for_score(c.extra, c.score, c.status, c.result_flags, c.fail_low,
                                       c.changes, target, maximum),
                  c.expected)
            << c.name;
    // A falling trend counts too: d = 0 + (-10) <= -4.
    LastIterationChange = -10;
    EXPECT_EQ(time_extra_for_score(0, 100, ROOT_STATUS_NEW_BEST, 0, 0, 0, target, maximum),
              TIME_EXTENSION_FACTOR[1] * 100);
    LastIterationChange = 0;
    LastIterationScore = 0;
}

TEST(GoLimits, ClampedToWhatTheEngineHolds) {
    limits_reset();
    EXPECT_EQ(GoLimits[GO_MOVETIME], TIME_NONE);
    EXPECT_EQ(GoLimits[GO_DEPTH], 62);
    limits_set_depth(100);
    EXPECT_EQ(GoLimits[GO_DEPTH], 62);
    limits_set_depth(0);
    EXPECT_EQ(GoLimits[GO_DEPTH], 1);
    limits_set_movetime(5000000000);
    EXPECT_EQ(GoLimits[GO_MOVETIME], TIME_NONE);
    limits_set_movetime(-5);
    EXPECT_EQ(GoLimits[GO_MOVETIME], 0);
    limits_set_mode(0x13);
    EXPECT_EQ(GoLimits[GO_MODE], 3);

    u32 saved[GO_LIMIT_WORDS];
    limits_set_movetime(2000);
    limits_get(saved);
    limits_reset();
    EXPECT_EQ(GoLimits[GO_MOVETIME], TIME_NONE);
    limits_set(saved);
    EXPECT_EQ(GoLimits[GO_MOVETIME], 2000);
    limits_reset();
}

// Drives the allocation and the iteration test without a board: no move is
// ever easy (EasyMove 0) and the root table is empty.
class Iterations : public ::testing::Test {
protected:
    void SetUp() override {
        limits_reset();
        search_set_stop(0);
        IterationDepth = 0;
        RootScore = 0;
        EasyMove = 0;
        BestMoveNodes = IterationNodes = 0;
        RootMoveCount = 0;
        RootStatus = ROOT_STATUS_RUNNING;
        RootMoveTable[0].score = 0;
        time_restart_clocks();
    }
    void TearDown() override {
        SearchState = SEARCH_STATE_IDLE;
        IterationDepth = 0;
        limits_reset();
        limits_set_mode(TIME_MODE_NO_CLOCK);
        search_set_stop(0);
    }
    static int iterate() {
        int n = 0;
        while (search_stop_code() == 0 && time_iteration_done() == ITERATE_CONTINUE) ++n;
        return n;
    }
};

TEST_F(Iterations, MovetimeSetsOnlyTheDeadline) {
    SearchState = SEARCH_STATE_TIMED;
    limits_set_mode(TIME_MODE_NO_CLOCK);
    limits_set_movetime(2000);
    time_allocate(30, 60000, 0);
    EXPECT_EQ(Limits.target, 238000000);
    EXPECT_EQ(Limits.deadline, 2000);
    EXPECT_EQ(search_stop_code(), 0u);
}

TEST_F(Iterations, DepthLimitEndsATimedSearchButNotAPonderSearch) {
    SearchState = SEARCH_STATE_TIMED;
    limits_set_mode(TIME_MODE_NO_CLOCK);
    limits_set_depth(5);
    time_allocate(30, 60000, 0);
    EXPECT_EQ(iterate(), 5);
    EXPECT_EQ(IterationDepth, 5);
    EXPECT_EQ(search_stop_code(), 0u);

    IterationDepth = 0;
    SearchState = SEARCH_STATE_PONDER;
    time_allocate(30, 60000, 0);
    EXPECT_EQ(Limits.deadline, TIME_NONE);
    EXPECT_EQ(iterate(), 62);
    EXPECT_EQ(IterationDepth, 62);
    EXPECT_EQ(search_stop_code(), 0u);
}

TEST_F(Iterations, PonderhitPastTheDepthLimitStopsAtOnce) {
    SearchState = SEARCH_STATE_PONDER;
    limits_set_mode(TIME_MODE_NO_CLOCK);
    limits_set_depth(3);
    time_allocate(30, 60000, 0);
    for (int i = 0; i < 4; ++i) time_iteration_done();
    EXPECT_EQ(IterationDepth, 4);
    search_ponderhit(100);
    EXPECT_EQ(SearchState, SEARCH_STATE_TIMED);
    EXPECT_EQ(search_stop_code(), STOP_DEPTH_LIMIT);
}

TEST_F(Iterations, ClockTimeUsedUpEndsTheIteration) {
    SearchState = SEARCH_STATE_TIMED;
    limits_set_mode(TIME_MODE_CLOCK);
    time_allocate(30, 100, 0);  // target 2 ms
    EXPECT_EQ(time_iteration_done(), ITERATE_CONTINUE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(time_iteration_done(), ITERATE_STOP);
    EXPECT_EQ(IterationDepth, 1);
    EXPECT_EQ(search_stop_code(), STOP_TIME_USED);
}

TEST_F(Iterations, AfterALongPonderTheDeadlineHasPassed) {
    SearchState = SEARCH_STATE_PONDER;
    limits_set_mode(TIME_MODE_CLOCK);
    time_allocate(30, 60000, 0);
    time_iteration_done();
    // Pondered for 100 s, far beyond the 27 s maximum.
    search_ponderhit(100000);
    EXPECT_EQ(Limits.deadline, Limits.target - 100000);
    time_poll(0);
    EXPECT_EQ(search_stop_code(), STOP_DEADLINE);
}

TEST(TimePoll, DeadlineAndNodeBudget) {
    SearchState = SEARCH_STATE_TIMED;
    search_set_stop(0);
    time_restart_clocks();
    TimeOffset = 0;
    search_set_node_count(0);
    StrengthNodeRate = 0;
    CalibratedNps = 100000;
    Limits.deadline = 100000;
    Limits.target = 50000;
    NodeCountdown = 0;
    time_poll(0);
    EXPECT_EQ(search_stop_code(), 0u);
    // At least an eighth of the calibrated rate; about eight polls a second.
    EXPECT_EQ(CurrentNps, 12500);
    EXPECT_EQ(NodeCountdown.load(), 12500 / 8);

    // Near the deadline the budget shrinks to a 32nd of a second.
    Limits.deadline = time_wall_elapsed_ms() + 1500;
    NodeCountdown = 0;
    time_poll(0);
    EXPECT_EQ(search_stop_code(), 0u);
    EXPECT_EQ(NodeCountdown.load(), 12500 / 32);

    // 10 ms away after 100 s used: 10 <= 100000 / 64 stops now.
    TimeOffset = 100000;
    Limits.deadline = time_wall_elapsed_ms() + 10;
    NodeCountdown = 0;
    time_poll(0);
    EXPECT_EQ(search_stop_code(), STOP_DEADLINE);

    search_set_stop(0);
    TimeOffset = 0;
    Limits.deadline = -1;
    NodeCountdown = 500;
    time_poll(0);
    EXPECT_EQ(search_stop_code(), STOP_DEADLINE);
    search_set_stop(0);
    SearchState = SEARCH_STATE_IDLE;
}

TEST(TimePoll, StrengthLimitSleepsUntilTheNodesAreDue) {
    SearchState = SEARCH_STATE_TIMED;
    search_set_stop(0);
    time_restart_clocks();
    TimeOffset = 0;
    Limits.deadline = 100000;
    StrengthNodeRate = 1000;
    search_set_node_count(100);  // due at 100 ms
    NodeCountdown = 0;
    auto start = std::chrono::steady_clock::now();
    i64 w = time_poll(0);
    auto slept = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(w, 90);
    EXPECT_GE(slept, 80);
    EXPECT_EQ(NodeCountdown.load(), 1000 / 8);
    EXPECT_EQ(search_stop_code(), 0u);

    // A deadline inside the sleep ends it with a stop.
    search_set_node_count(10000);
    Limits.deadline = time_wall_elapsed_ms() + 50;
    NodeCountdown = 0;
    start = std::chrono::steady_clock::now();
    time_poll(0);
    slept = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(search_stop_code(), STOP_DEADLINE);
    EXPECT_LT(slept, 1000);

    StrengthNodeRate = 0;
    search_set_node_count(0);
    search_set_stop(0);
    SearchState = SEARCH_STATE_IDLE;
}

}  // namespace

namespace {

// A game record in which White has played 45 moves (ply 91, White to move)
// with the given cumulative clocks.
class Budgets : public ::testing::Test {
protected:
    void SetUp() override {
        for (GameMoveRecord& r : GameRecord) r = {};
        GamePly = 91;
        GamePlyBase = 0;
        SideToMove = WHITE;
        GameRecord[90] = {};
        GameRecord[90].side = BLACK;
        GameRecord[90].clock_ms = 5000;
        GameRecord[89].side = WHITE;
        GameRecord[89].clock_ms = 7000000;
        GameRecord[91].side = WHITE;  // not played yet: the side of the record is stale
        GameRecord[91].clock_ms = 0;
        GamePly = 90;  // the last move played was Black's
        for (TimePeriod& p : TimeControlTable) p = {0, 0, 0, PERIOD_UNUSED};
    }
    void TearDown() override {
        ClockMode = TIME_MODE_NO_CLOCK;
        GoLimits[GO_MODE] = TIME_MODE_NO_CLOCK;
        for (TimePeriod& p : TimeControlTable) p = {0, 0, 0, PERIOD_UNUSED};
        for (GameMoveRecord& r : GameRecord) r = {};
        GamePly = 1;
    }
};

TEST_F(Budgets, GoClockTimesBecomeTheBudget) {
    // "go wtime 60000 btime 50000 winc 1000" with White to move.
    time_set_control(1, 0, 60000, 1000, 0);
    time_set_mode(0, TIME_MODE_CLOCK);
    EXPECT_EQ(GoLimits[GO_MODE], TIME_MODE_CLOCK);
    // The moves so far became period 0, both clocks at the larger one.
    EXPECT_EQ(TimeControlTable[0].kind, 1);
    EXPECT_EQ(TimeControlTable[0].time, 7000000u);
    EXPECT_EQ(GameRecord[90].clock_ms, 7000000u);
    EXPECT_EQ(GameRecord[89].clock_ms, 7000000u);
    EXPECT_EQ(BudgetMovesToGo[WHITE], 30);
    EXPECT_EQ(BudgetTimeLeft[WHITE], 60000);
    EXPECT_EQ(BudgetIncrement, 1000);

    // With movestogo the period repeats: 40 to go now.
    time_set_control(1, 40, 60000, 0, 0);
    time_set_mode(0, TIME_MODE_CLOCK);
    EXPECT_EQ(TimeControlTable[1].kind, PERIOD_REPEATS);
    EXPECT_EQ(BudgetMovesToGo[WHITE], 40);
    EXPECT_EQ(BudgetTimeLeft[WHITE], 60000);

    // Counts beyond 16 bits are held at the largest count, never wrapped to 0.
    time_set_control(1, 65536, 60000, 0, 0);
    EXPECT_EQ(TimeControlTable[1].moves, 65535);
    time_set_control(1, -7, 60000, 0, 0);
    EXPECT_EQ(TimeControlTable[1].kind, PERIOD_REST_OF_GAME);
    EXPECT_EQ(TimeControlTable[1].moves, 30);
}

TEST_F(Budgets, PeriodsAreWalkedInOrder) {
    ClockMode = TIME_MODE_CLOCK;
    GamePly = 91;
    GameRecord[91].side = WHITE;
    GameRecord[91].clock_ms = 7000000;  // White has used 7,000,000 ms in 45 moves
    struct Case {
        TimePeriod p1, p2;
        i32 ply;
        i32 moves_to_go;
        i64 time_left;
    };
    const Case cases[] = {
        // 40 moves in 2 hours, then 20 in 1 hour for ever: 5 moves into the
        // second period, 200 s left over from the first.
        {{7200000, 0, 40, 1}, {3600000, 0, 20, PERIOD_REPEATS}, 91, 15, 3800000},
        // 70 moves: the second period's second round.
        {{7200000, 0, 40, 1}, {3600000, 0, 20, PERIOD_REPEATS}, 141, 10, 14400000 - 7000000},
        // Still in the first period.
        {{8000000, 0, 50, 1}, {3600000, 0, 20, PERIOD_REPEATS}, 91, 5, 1000000},
        // Rest of the game with increment.
        {{300000, 2000, 30, PERIOD_REST_OF_GAME}, {0, 0, 0, PERIOD_UNUSED}, 91, 30, -6610000},
    };
    for (const Case& c : cases) {
        TimeControlTable[1] = c.p1;
        TimeControlTable[2] = c.p2;
        GamePly = c.ply;
        GameRecord[c.ply].side = WHITE;
        GameRecord[c.ply].clock_ms = 7000000;
        time_update_budget(WHITE);
        EXPECT_EQ(BudgetMovesToGo[WHITE], c.moves_to_go) << c.ply;
        EXPECT_EQ(BudgetTimeLeft[WHITE], c.time_left) << c.ply;
    }
}

TEST_F(Budgets, RecordingAMoveWritesTheGameRecord) {
    GamePly = 91;
    GameRecord[89].clock_ms = 4000;
    GameRecord[90].score = 77;
    NodesBySide[WHITE] = 10;
    time_restart_clocks();
    time_record_move(WHITE, 91, 55, 1234, 9, 0x30);
    EXPECT_LT(GameRecord[91].clock_ms - 4000u, 1000u);
    EXPECT_EQ(GameRecord[91].score, 55);
    EXPECT_EQ(GameRecord[91].search_flags, 0x30);
    EXPECT_EQ(GameRecord[91].san_depth >> 10, 9);
    EXPECT_EQ(GamePlyCount, 91);
    EXPECT_EQ(NodesBySide[WHITE], 1244u);
    EXPECT_EQ(SideToMove, static_cast<u32>(BLACK));
    // The score of a pondered move: the negated score of the move before.
    SideToMove = WHITE;
    time_record_move(BLACK, 91, -32768, 0, 0, 0);
    EXPECT_EQ(GameRecord[91].score, -77);
    EXPECT_EQ(GameRecord[91].san_depth >> 10, 1);
    NodesBySide[WHITE] = 0;
    SideToMove = WHITE;
}

}  // namespace
