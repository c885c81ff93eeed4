// The search information lines, byte for byte.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "board/board.h"
#include "search/search.h"
#include "search/settings.h"
#include "tablebase/tablebase.h"
#include "platform/console.h"
#include "search/info.h"

namespace {

// Squares are numbered from a1 as 0 along each rank, so 12 to 28 prints as e2e4. The promotion
// flag adds the piece letter, as in e7e8q.
constexpr Move E2E4 = make_move(12, 28);
constexpr Move E7E5 = make_move(52, 36);
constexpr Move G1F3 = make_move(6, 21);
constexpr Move E7E8Q = make_move(52, 60, MOVE_PROMOTE_QUEEN);

// Formats into a 32-character buffer and copies the returned text.
std::string score_text(int score, int bound) {
    char text[32];
    return uci_score_text(text, sizeof text, score, bound);
}

TEST(ScoreText, CentipawnsMatesAndBounds) {
    struct Case {
        int score, bound;
        const char* text;
    };
    // Centipawns are score times 100 over 128, truncated toward zero, so 7799 gives 6092. From
    // 7800 up, mates are printed in moves as (8192 minus the size of the score, plus 1) over 2,
    // negated for losses: 8189 gives 2 and -8190 gives -1. Bound 2 adds upperbound and 6 adds
    // lowerbound, each with a trailing space.
    const Case cases[] = {
        {0, 3, "cp 0"},
        {128, 3, "cp 100"},
        {127, 3, "cp 99"},
        {-1, 3, "cp 0"},  // truncated toward zero
        {-128, 3, "cp -100"},
        {-129, 3, "cp -100"},
        {7799, 3, "cp 6092"},
        {-7799, 3, "cp -6092"},
        {7800, 3, "mate 196"},
        {-7800, 3, "mate -196"},
        {8191, 3, "mate 1"},   // mate in one: the engine mates with its next move
        {8189, 3, "mate 2"},
        {-8190, 3, "mate -1"},  // mated after one reply
        {-8192, 3, "mate 0"},   // mated now
        {30, 2, "cp 23 upperbound "},
        {30, 6, "cp 23 lowerbound "},
        {30, 4, "cp 23"},
        {7800, 6, "mate 196"},  // no bound on mate texts
    };
    for (const Case& c : cases) EXPECT_EQ(score_text(c.score, c.bound), c.text) << c.score;
}

// The fixed node count and speed make every field but time predictable, and the timed state lets
// lines print. TearDown restores the idle state and zero counts.
class InfoLines : public ::testing::Test {
protected:
    void SetUp() override {
        SearchState = SEARCH_STATE_TIMED;
        search_set_node_count(12345);
        CurrentNps = 6789;
        TbHits = 0;
        time_restart_clocks();
    }
    void TearDown() override {
        SearchState = SEARCH_STATE_IDLE;
        search_set_node_count(0);
        TbHits = 0;
    }
    // Each capture_begin must be followed by captured, which ends the capture and returns what was
    // printed.
    static std::string capture_begin() {
        ::testing::internal::CaptureStdout();
        return {};
    }
    static std::string captured() { return ::testing::internal::GetCapturedStdout(); }
};

TEST_F(InfoLines, PvLineLayout) {
    // Printing starts at pv[1] and stops at the first zero. Score 30 with the fail-low status
    // gives cp 23 and upperbound, whose trailing space makes the double space before pv.
    u16 pv[8] = {0, E2E4, E7E5, G1F3, 0};
    capture_begin();
    uci_print_pv(pv, 2, ROOT_STATUS_FAIL_LOW, 30, 12, 31);
    std::string out = captured();
    std::regex line(
        "info multipv 2 depth 12 seldepth 31 time \\d+ nodes 12345 nps 6789 score cp 23 "
        "upperbound  pv e2e4 e7e5 g1f3 \n");
    EXPECT_TRUE(std::regex_match(out, line)) << out;

    TbHits = 4;
    capture_begin();
    // Multipv 0 leaves out the multipv field, and a nonzero TbHits adds tbhits before the moves.
    uci_print_pv(pv, 0, ROOT_STATUS_RUNNING, 8191, 3, 5);
    out = captured();
    std::regex single(
        "info depth 3 seldepth 5 time \\d+ nodes 12345 nps 6789 score mate 1 tbhits 4 pv e2e4 e7e5 "
        "g1f3 \n");
    EXPECT_TRUE(std::regex_match(out, single)) << out;
}

TEST_F(InfoLines, PvLineEdgeCases) {
    u16 empty[2] = {0, 0};
    capture_begin();
    uci_print_pv(empty, 0, ROOT_STATUS_RUNNING, 0, 1, 1);
    std::string out = captured();
    EXPECT_TRUE(out.ends_with("score cp 0 pv \n")) << out;

    // A line longer than the buffer loses moves at the end, whole moves only.
    u16 longest[ROOT_PV_SIZE] = {};
    // Every slot but the first and last holds a five-letter promotion, so the text must be cut.
    for (int i = 1; i < ROOT_PV_SIZE - 1; ++i) longest[i] = E7E8Q;
    capture_begin();
    uci_print_pv(longest, 127, ROOT_STATUS_FAIL_HIGH, -7000, 62, 62);
    out = captured();
    EXPECT_LE(out.size(), 608u);  // 607 characters and the newline
    EXPECT_TRUE(out.starts_with("info multipv 127 depth 62 seldepth 62 ")) << out;
    // 16 is the length of the searched text, so list starts at the first move. The fail-high
    // status prints lowerbound even for a negative score.
    std::size_t moves = out.find(" lowerbound  pv ");
    ASSERT_NE(moves, std::string::npos) << out;
    std::string list = out.substr(moves + 16);
    ASSERT_TRUE(list.ends_with(" \n")) << out;
    EXPECT_EQ(list.size() % 6, 1u) << out;  // whole "e7e8q " texts, then the newline
    EXPECT_EQ(list.find_first_not_of("e78q "), list.size() - 1) << out;

    // The speed measurement prints nothing.
    SearchState = SEARCH_STATE_MEASURE;
    u16 pv[3] = {0, E2E4, 0};
    capture_begin();
    uci_print_pv(pv, 0, ROOT_STATUS_RUNNING, 0, 1, 1);
    EXPECT_EQ(captured(), "");
}

TEST_F(InfoLines, DepthCurrmoveAndNodesLines) {
    // The counter starts nonzero so that the reset to 0 by these calls shows.
    InfoPollCount = 9;
    capture_begin();
    uci_print_depth(7, 19);
    uci_print_currmove(3, G1F3);
    // The nodes line takes its count from the search and its speed from the argument.
    uci_print_nodes(4242);
    EXPECT_EQ(captured(),
              "info depth 7 seldepth 19\n"
              "info currmovenumber 3 currmove g1f3 \n"
              "info nodes 12345 nps 4242 hashfull 0\n");
    EXPECT_EQ(InfoPollCount, 0);
}

TEST_F(InfoLines, BestMoveText) {
    // The time field must be at least 1, even right after the clocks restart.
    std::regex header("info nps 6789 nodes 12345 cpuload \\d+ hashfull 0 time [1-9]\\d*\n");
    struct Case {
        Move best, ponder;
        const char* last;
    };
    const Case cases[] = {
        {E2E4, E7E5, "bestmove e2e4  ponder e7e5 \n"},
        {E2E4, 0, "bestmove e2e4 \n"},
        {E7E8Q, 0, "bestmove e7e8q \n"},
        // No legal move: the null move, never a ponder move.
        {0, 0, "bestmove 0000 \n"},
        {0, E7E5, "bestmove 0000 \n"},
    };
    for (const Case& c : cases) {
        capture_begin();
        uci_print_bestmove(c.best, c.ponder);
        std::string out = captured();
        // The info header is matched separately from the final line, where a ponder move follows
        // two spaces after the best move.
        std::size_t split = out.find("bestmove");
        ASSERT_NE(split, std::string::npos) << out;
        EXPECT_TRUE(std::regex_match(out.substr(0, split), header)) << out;
        EXPECT_EQ(out.substr(split), c.last);
    }
}

}  // namespace
