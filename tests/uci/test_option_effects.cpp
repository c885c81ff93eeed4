// What the playing and search options change. Each row sets one option with
// "setoption" through the command handler, then runs "ucinewgame",
// "position fen" and "go depth" as a GUI would; the same lines without the
// option give the default it is compared with. A search takes the options in
// when it starts, so a row sees an option the way a game does: the handler,
// the search start, then the evaluation term (read at the root position right
// after the search) or the search's node count.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "board/board.h"
#include "eval/eval.h"
#include "eval/settings.h"
#include "search/hash.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/time.h"
#include "tests/common/scripted_input.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace {

// What the option is expected to do, against the default.
enum class Effect {
    OwnHangingSpared,    // the estimate charges the root side's hanging sum >> 7, not >> 6
    EnemyHangingSpared,  // the estimate credits the opponent's hanging sum >> 7, not >> 6
    CentreTermDropped,   // the root side no longer loses H = (centre bytes) >> 1
    MoreNodes,           // the search at the same depth visits more nodes
    FewerNodes,          // ... fewer nodes
};

struct Row {
    const char* name;
    const char* setoption;
    const char* fen;  // the root side is the side to move
    int depth;
    Effect effect;
};
// A failing row names itself, not its bytes.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

// What one "go depth" left behind: its node count, and the evaluation of the
// root position with the settings the search started with.
struct Outcome {
    u64 nodes;
    i32 score;     // full evaluation, side to move's view
    i32 estimate;  // material and hanging terms: the score less the positional part
    i32 hanging[2];
    i32 centre_term;  // (centre bytes of the side to move) >> 1
};

std::string send(const std::string& line) {
    static char buffer[INPUT_LINE_SIZE];
    std::snprintf(buffer, sizeof buffer, "%s", line.c_str());
    ::testing::internal::CaptureStdout();
    const int code = uci_handle_command(buffer);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 1) << line << "\n" << out;
    return out;
}

class OptionEffect : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        UciState = 2;
        AutoSaveFlags = 0;
        MultiPvCount = 1;
        SearchMoveCount = 0;
        StrengthNodeRate = 0;
        SearchState = SEARCH_STATE_IDLE;
        search_set_stop(0);
        ASSERT_NE(engine_hash_alloc(4096), 0u);
    }
    void TearDown() override {
        hash_free_tables();
        SearchState = SEARCH_STATE_IDLE;
        search_set_stop(0);
        OptionFlags = OPTION_DEFAULTS;
        search_settings_reset();
        time_set_mode(0, TIME_MODE_NO_CLOCK);
        limits_reset();
    }

    // The defaults, then the option line when given, then a fresh game at
    // the row's position searched to its depth.
    static void run(const Row& row, const char* option, Outcome* o) {
        ScriptedInput input;  // a pipe with nothing waiting, as under a GUI
        // No book and no learned positions: the table starts empty each time.
        OptionFlags = OPTION_DEFAULTS & ~(OPTION_OWN_BOOK | OPTION_POSITION_LEARNING);
        search_settings_reset();
        if (option != nullptr) {
            ASSERT_EQ(send(option), "") << option;
        }
        send("ucinewgame");
        send(std::string("position fen ") + row.fen);
        char fen[128];
        pgn_position_fen(root_position(), fen, sizeof fen);
        ASSERT_STREQ(fen, row.fen) << "the position was not set up";
        const std::string out = send("go depth " + std::to_string(row.depth));
        ASSERT_NE(out.find("bestmove "), std::string::npos) << out;
        o->nodes = search_node_count();

        // The root position again, with the shifts and the option word the
        // search left set; nothing cached from the search.
        Position& pos = root_position();
        const int side = pos.side_to_move;
        const int strong = pos.material[BLACK] > pos.material[WHITE] ? BLACK : WHITE;
        evalcache_clear();
        o->score = eval_evaluate(&pos, side, 1, 1, -SCORE_INFINITE, SCORE_INFINITE);
        o->estimate = o->score - eval_positional(&pos, side, strong, CLASS_NORMAL);
        o->hanging[WHITE] = pos.hanging_sum[WHITE];
        o->hanging[BLACK] = pos.hanging_sum[BLACK];
        o->centre_term = (pos.centre[side][0] + pos.centre[side][1]) >> 1;
    }
};

TEST_P(OptionEffect, ChangesItsTermInItsDirection) {
    const Row& row = GetParam();
    Outcome base{}, set{};
    ASSERT_NO_FATAL_FAILURE(run(row, nullptr, &base));
    ASSERT_NO_FATAL_FAILURE(run(row, row.setoption, &set));
    const int side = root_position().side_to_move;
    const std::string seen = "nodes " + std::to_string(base.nodes) + " -> " + std::to_string(set.nodes) +
                             ", score " + std::to_string(base.score) + " -> " + std::to_string(set.score) +
                             ", estimate " + std::to_string(base.estimate) + " -> " + std::to_string(set.estimate);
    // What shifting a hanging sum right by 7 instead of 6 gives back.
    auto spared = [](i32 h) { return (h >> 6) - (h >> 7); };
    switch (row.effect) {
        case Effect::OwnHangingSpared:
            ASSERT_GT(spared(base.hanging[side]), 0) << "the root side has nothing hanging";
            EXPECT_EQ(set.estimate - base.estimate, spared(base.hanging[side])) << seen;
            break;
        case Effect::EnemyHangingSpared:
            ASSERT_GT(spared(base.hanging[side ^ 1]), 0) << "the opponent has nothing hanging";
            EXPECT_EQ(set.estimate - base.estimate, -spared(base.hanging[side ^ 1])) << seen;
            break;
        case Effect::CentreTermDropped:
            ASSERT_GT(base.centre_term, 0) << "the root side has no centre pawns";
            EXPECT_EQ(set.score - base.score, base.centre_term) << seen;
            break;
        case Effect::MoreNodes: EXPECT_GT(set.nodes, base.nodes) << seen; break;
        case Effect::FewerNodes: EXPECT_LT(set.nodes, base.nodes) << seen; break;
    }
}

const Row ROWS[] = {
    // White's knight on g5 hangs to the h6 pawn; the root side is White, then Black.
    {"Aggressive", "setoption name Playing Style value Aggressive",
     "rnbqkb1r/pppp1pp1/5n1p/4p1N1/4P3/8/PPPP1PPP/RNBQKB1R w KQkq - 0 4", 1, Effect::OwnHangingSpared},
    {"Solid", "setoption name Playing Style value Solid",
     "rnbqkb1r/pppp1pp1/5n1p/4p1N1/4P3/8/PPPP1PPP/RNBQKB1R b KQkq - 0 4", 1, Effect::EnemyHangingSpared},
    // Black, to move, holds the centre with d5 and e6: its own side's term.
    {"HyperModernOff", "setoption name Hyper-Modern Play value false",
     "rnbqkbnr/ppp2ppp/4p3/3p4/2PP4/2N5/PP2PPPP/R1BQKBNR b KQkq - 0 3", 1, Effect::CentreTermDropped},
    // A rook ending where rook moves keep attacking pawns: at full credit such
    // lines are extended sooner.
    {"CombinationsOn", "setoption name Combinations value true", "8/7p/5k2/5p2/p1p2P2/Pr1pPK2/1P1R3P/8 b - - 0 1",
     5, Effect::MoreNodes},
    // A rook each (piece weight 5): a null move is reduced by 1 (depth up to
    // 2) or 2 (up to 7) with Smart Search, by 3 without.
    {"SmartSearchOff", "setoption name Smart Search value false", "8/7p/5k2/5p2/p1p2P2/Pr1pPK2/1P1R3P/8 b - - 0 1",
     5, Effect::FewerNodes},
    // Captures on both wings: the quiescence search reaches its sixth and
    // seventh plies, where only a Threat Depth above 5 lets the gain test in.
    {"ThreatDepth7", "setoption name Threat Depth value 7",
     "rnbqk2r/ppp2p1p/3b4/3PN2n/2BP1ppP/8/PPP3P1/RNBQK2R w KQkq - 0 9", 4, Effect::MoreNodes},
};

INSTANTIATE_TEST_SUITE_P(Options, OptionEffect, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<Row>& param) { return std::string(param.param.name); });

}  // namespace
