// Root updates, the node poll and commands read by a running search.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "board/board.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/time.h"
#include "tests/common/scripted_input.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace {

// A table of root moves with the given scores; entry i's move is i + 1, so
// that the order can be read back.
void fill_table(const std::vector<int>& scores) {
    RootMoveCount = static_cast<u32>(scores.size());
    for (std::size_t i = 0; i < scores.size(); ++i) {
        RootMoveTable[i].score = static_cast<i16>(scores[i]);
        RootMoveTable[i].depth = 5;
        RootMoveTable[i].pv[1] = static_cast<u16>(i + 1);
        RootMoveTable[i].pv[2] = 0;
    }
}

std::vector<int> table_moves() {
    std::vector<int> moves;
    for (u32 i = 0; i < RootMoveCount; ++i) moves.push_back(RootMoveTable[i].pv[1]);
    return moves;
}

class RootUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        SearchState = SEARCH_STATE_TIMED;
        search_set_stop(0);
        search_settings_set_flags(OPTION_DEFAULTS);
        limits_reset();
        limits_set_mode(TIME_MODE_NO_CLOCK);
        time_restart_clocks();
        Limits = {1000, 5000, TIME_NONE, TIME_NONE, 0, 0};
        RootStatus = ROOT_STATUS_NEW_BEST;
        RootResultFlags = 0;
        IterationDepth = 5;
        InfoFlags = 0;
        InfoPollCount = 0;
        StableIterations = 3;
        NodeCountdown = 1000;
    }
    void TearDown() override {
        MultiPvCount = 1;
        SearchState = SEARCH_STATE_IDLE;
        IterationDepth = 0;
        InfoFlags = 0;
        RootMoveCount = 0;
    }
};

TEST_F(RootUpdate, EntriesMoveUpToTheirPlace) {
    struct Case {
        int multipv;
        std::vector<int> scores;
        int index;
        int new_index;
        std::vector<int> order;
    };
    const Case cases[] = {
        // One line: a new score always takes first place.
        {1, {50, 40, 30, 20, 60}, 4, 0, {5, 1, 2, 3, 4}},
        {1, {50, 40, 30, 20, 10}, 3, 0, {4, 1, 2, 3, 5}},
        // Three lines: the entry goes above the first score below it, within
        // the top three, or to the last of them.
        {3, {50, 40, 30, 20, 45}, 4, 1, {1, 5, 2, 3, 4}},
        {3, {50, 40, 30, 20, 35}, 4, 2, {1, 2, 5, 3, 4}},
        {3, {50, 40, 30, 20, 10}, 4, 2, {1, 2, 5, 3, 4}},
        {3, {50, 60, 30}, 1, 0, {2, 1, 3}},
        {3, {50, 40, 30}, 1, 1, {1, 2, 3}},
        // The first entry stays where it is.
        {3, {-10, 40, 30}, 0, 0, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        MultiPvCount = static_cast<u8>(c.multipv);
        fill_table(c.scores);
        StableIterations = 3;
        Limits.changes = 0;
        EXPECT_EQ(search_root_update(c.index), c.new_index);
        EXPECT_EQ(table_moves(), c.order);
        EXPECT_EQ(StableIterations, c.index > 0 ? 0 : 3);
        EXPECT_EQ(Limits.changes, c.index > 0 ? 1 : 0);
    }
}

TEST_F(RootUpdate, LinesPrintedOncePvOutputHasBegun) {
    MultiPvCount = 1;
    fill_table({50, 40});
    ::testing::internal::CaptureStdout();
    search_root_update(1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    InfoFlags = INFO_PV_PRINTED;
    fill_table({50, 40});
    ::testing::internal::CaptureStdout();
    search_root_update(1);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("info depth 5 "), std::string::npos) << out;
    EXPECT_NE(out.find(" score cp 31 pv "), std::string::npos) << out;

    // MultiPV above the number of root moves shows the real entries only.
    MultiPvCount = 4;
    fill_table({50, 40, 30});
    RootMoveTable[3].score = 999;  // a stale entry beyond the table
    ::testing::internal::CaptureStdout();
    search_root_update(2);
    out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("info multipv 1 depth 5 seldepth 5 "), std::string::npos) << out;
    EXPECT_NE(out.find("info multipv 3 "), std::string::npos) << out;
    EXPECT_EQ(out.find("multipv 4"), std::string::npos) << out;
    EXPECT_EQ(out.find("cp 780"), std::string::npos) << out;

    // No PV lines at PV level 0.
    search_settings_set_flags(OPTION_DEFAULTS & ~OPTION_PV_LEVEL_MASK);
    ::testing::internal::CaptureStdout();
    search_root_update(1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST_F(RootUpdate, FailLowGrantsExtraTimeUpToTheMaximum) {
    MultiPvCount = 1;
    fill_table({50, 40});
    SearchState = SEARCH_STATE_TIMED;
    limits_set_mode(TIME_MODE_CLOCK);
    RootStatus = ROOT_STATUS_FAIL_LOW;
    search_root_update(0);
    EXPECT_EQ(Limits.extra, 8000);
    EXPECT_EQ(Limits.deadline, Limits.maximum);
}

// A search in progress as far as the poll can tell: a timed search whose
// node budget has just run out.
class PolledInput : public RootUpdate {
protected:
    void SetUp() override {
        RootUpdate::SetUp();
        fill_table({20, 10});
        NodeCountdown = 0;
    }
    Position& pos = root_position();
};

TEST_F(PolledInput, StopAndIsreadyDuringASearch) {
    ScriptedInput input;
    input.send("isready");
    ::testing::internal::CaptureStdout();
    search_node_poll(pos);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "readyok\n");
    EXPECT_EQ(search_stop_code(), 0u);

    input.send("stop");
    NodeCountdown = 0;
    search_node_poll(pos);
    EXPECT_EQ(search_stop_code(), STOP_COMMAND);

    // Told to stop, the search answers "isready" only after it has ended:
    // the line is kept for the main loop.
    input.send("isready");
    ::testing::internal::CaptureStdout();
    io_process_input();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(PendingLine, 1u);
    SearchState = SEARCH_STATE_IDLE;
    ::testing::internal::CaptureStdout();
    io_process_input();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "readyok\n");
}

TEST_F(PolledInput, CommandsNeedingAnIdleEngineStopTheSearch) {
    ScriptedInput input;
    input.send("quit");
    search_node_poll(pos);
    EXPECT_EQ(search_stop_code(), STOP_COMMAND);
    EXPECT_EQ(PendingLine, 1u);
    EXPECT_EQ(QuitFlag, 0);
    SearchState = SEARCH_STATE_IDLE;
    io_process_input();
    EXPECT_EQ(QuitFlag, 1);
    QuitFlag = 0;
}

TEST_F(PolledInput, NodePollPrintsTheFirstLineAfterHalfASecond) {
    ScriptedInput input;
    search_settings_set_flags(OPTION_DEFAULTS | OPTION_VERBOSE_UCI);
    InfoFlags = INFO_CURRMOVE;
    RootMoveIndex = 1;
    ::testing::internal::CaptureStdout();
    search_node_poll(pos);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    std::this_thread::sleep_for(std::chrono::milliseconds(520));
    NodeCountdown = 0;
    ::testing::internal::CaptureStdout();
    search_node_poll(pos);
    std::string out = ::testing::internal::GetCapturedStdout();
    // The first PV line, then (Verbose UCI) the move being searched.
    EXPECT_EQ(out.find("info depth 5 seldepth "), 0u) << out;
    EXPECT_NE(out.find("\ninfo currmovenumber 2 currmove "), std::string::npos) << out;
    EXPECT_EQ(InfoFlags, INFO_PV_PRINTED);
}

TEST_F(PolledInput, PonderhitWithOneMoveLeftStopsAtOnce) {
    SearchState = SEARCH_STATE_PONDER;
    limits_set_mode(TIME_MODE_CLOCK);
    fill_table({30, -7800, -8000});
    IterationDepth = 3;
    search_ponderhit(300);
    EXPECT_EQ(SearchState, SEARCH_STATE_TIMED);
    EXPECT_EQ(TimeOffset, 300);
    EXPECT_EQ(search_stop_code(), STOP_ONE_MOVE);

    // Not after a short ponder, nor with a second move that does not lose.
    search_set_stop(0);
    SearchState = SEARCH_STATE_PONDER;
    time_restart_clocks();
    search_ponderhit(100);
    EXPECT_EQ(search_stop_code(), 0u);
    SearchState = SEARCH_STATE_PONDER;
    fill_table({30, -7799});
    search_ponderhit(300);
    EXPECT_EQ(search_stop_code(), 0u);
    TimeOffset = 0;
}

}  // namespace
