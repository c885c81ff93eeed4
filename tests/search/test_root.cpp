// Whole searches through the root search on set-up positions, with the
// output captured: PV lines, MultiPV, "searchmoves", reproducibility, mates,
// repetitions, positions without a legal move, and commands read meanwhile.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "board/board.h"
#include "board/game.h"
#include "book/book.h"
#include "search/hash.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/time.h"
#include "tests/common/board_check.h"
#include "tests/common/scripted_input.h"
#include "uci/options.h"
#include "platform/console.h"
#include "search/info.h"
#include "uci/uci.h"

namespace {

constexpr const char* START_FEN = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1";

// Square of a name like "e4".
int sq(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }
Move mv(const char* text) { return make_move(sq(text), sq(text + 2)); }

// Plays moves given in coordinate text on the game, as "position ... moves" does.
void play(const std::vector<const char*>& moves) {
    for (const char* text : moves) {
        Move m = mv(text);
        ASSERT_TRUE(movegen_is_pseudo_legal(root_position(), static_cast<int>(SideToMove), &m)) << text;
        ASSERT_TRUE(game_play_move(static_cast<int>(SideToMove), m)) << text;
        GamePlyCount = root_position().ply;
        SideToMove ^= 1;
    }
}

class RootSearch : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(engine_hash_alloc(2048), 0u);
        // No book, no learning file, no strength limit: a plain search.
        OptionFlags = (OPTION_DEFAULTS | OPTION_PONDER) & ~(OPTION_OWN_BOOK | OPTION_POSITION_LEARNING);
        search_settings_reset();
        MultiPvCount = 1;
        SearchMoveCount = 0;
        StrengthNodeRate = 0;
        CalibratedNps = CurrentNps = 100000;
        LastBookPly = -1;
        search_set_stop(0);
        SearchState = SEARCH_STATE_IDLE;
    }
    void TearDown() override {
        hash_free_tables();
        MultiPvCount = 1;
        SearchMoveCount = 0;
        SearchState = SEARCH_STATE_IDLE;
        search_set_stop(0);
        time_set_mode(0, TIME_MODE_NO_CLOCK);
        limits_reset();
    }
    static void setup(const char* fen) { ASSERT_EQ(setup_fen(fen), 1) << fen; }
    // "go depth n": no clock, the limits reset first.
    static void go_depth(int depth) {
        limits_reset();
        time_set_mode(0, TIME_MODE_NO_CLOCK);
        limits_set_depth(depth);
    }
    // Runs "go" (or "go ponder") and returns what it printed.
    static std::string search(u8 mode = SEARCH_STATE_TIMED, u32* stop = nullptr) {
        ::testing::internal::CaptureStdout();
        u32 code = uci_start_search(static_cast<u8>(SideToMove), mode);
        if (stop) *stop = code;
        return ::testing::internal::GetCapturedStdout();
    }
    static std::vector<std::string> lines(const std::string& out) {
        std::vector<std::string> result;
        std::size_t at = 0;
        while (at < out.size()) {
            std::size_t end = out.find('\n', at);
            if (end == std::string::npos) end = out.size();
            result.push_back(out.substr(at, end - at));
            at = end + 1;
        }
        return result;
    }
    static std::string bestmove_line(const std::string& out) {
        std::size_t at = out.rfind("bestmove ");
        return at == std::string::npos ? "" : out.substr(at, out.find('\n', at) - at);
    }
};

TEST_F(RootSearch, DepthSearchPrintsTheFinalLineAndBestMove) {
    ScriptedInput input;  // console mode, no input waiting
    setup(START_FEN);
    go_depth(4);
    u32 stop = 0;
    std::string out = search(SEARCH_STATE_TIMED, &stop);
    std::vector<std::string> text = lines(out);
    ASSERT_GE(text.size(), 3u) << out;
    // The last PV line (status 3: no bound), then the line pair.
    std::regex pv("info depth 4 seldepth \\d+ time \\d+ nodes [1-9]\\d* nps \\d+ score cp -?\\d+ pv "
                  "([a-h][1-8][a-h][1-8] ){4,}");
    EXPECT_TRUE(std::regex_match(text[text.size() - 3], pv)) << out;
    EXPECT_TRUE(std::regex_match(text[text.size() - 2],
                                 std::regex("info nps \\d+ nodes \\d+ cpuload \\d+ hashfull \\d+ time \\d+")))
        << out;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text.back(), m,
                                 std::regex("bestmove ([a-h][1-8][a-h][1-8]) {2}ponder ([a-h][1-8][a-h][1-8]) ")))
        << out;
    // bestmove and ponder are the line's first two moves.
    EXPECT_NE(text[text.size() - 3].find(" pv " + m[1].str() + " " + m[2].str() + " "), std::string::npos);
    EXPECT_EQ(stop, 0u);  // the depth limit ends it without a stop code
    EXPECT_EQ(SearchState, SEARCH_STATE_TIMED_ENDED);
    EXPECT_EQ(IterationDepth, 0);
    // The move was played into the record and taken back again.
    EXPECT_EQ(root_position().ply, 1);
    EXPECT_EQ(SideToMove, static_cast<u32>(WHITE));
    EXPECT_EQ(board_check_consistency(root_position()), "");
}

TEST_F(RootSearch, FixedDepthIsReproducibleNodeForNode) {
    const char* fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4";
    u64 nodes[2];
    std::string best[2];
    for (int run = 0; run < 2; ++run) {
        setup(fen);
        hash_clear(1);
        go_depth(6);
        best[run] = bestmove_line(search());
        nodes[run] = search_node_count();
    }
    EXPECT_GT(nodes[0], 1000u);
    EXPECT_EQ(nodes[0], nodes[1]);
    EXPECT_EQ(best[0], best[1]);
}

TEST_F(RootSearch, MultiPvLinesComeInScoreOrder) {
    setup(START_FEN);
    MultiPvCount = 3;
    go_depth(3);
    std::string out = search();
    // The last three PV lines are the final lines 1, 2, 3 with falling scores.
    std::regex line("info multipv (\\d) depth 3 seldepth \\d+ time \\d+ nodes \\d+ nps \\d+ score cp (-?\\d+) pv .*");
    std::vector<std::pair<int, int>> last;
    for (const std::string& l : lines(out)) {
        std::smatch m;
        if (std::regex_match(l, m, line)) last.push_back({std::stoi(m[1]), std::stoi(m[2])});
    }
    ASSERT_GE(last.size(), 3u) << out;
    auto tail = std::vector<std::pair<int, int>>(last.end() - 3, last.end());
    EXPECT_EQ(tail[0].first, 1);
    EXPECT_EQ(tail[1].first, 2);
    EXPECT_EQ(tail[2].first, 3);
    EXPECT_GE(tail[0].second, tail[1].second);
    EXPECT_GE(tail[1].second, tail[2].second);

    // More lines than moves: only the real ones.
    // White has three legal moves: Kb1 and Kb2 are attacked by the rook.
    setup("1r5k/8/8/8/8/8/7P/K7 w - - 0 1");
    MultiPvCount = 10;
    go_depth(2);
    out = search();
    EXPECT_NE(out.find("info multipv 3 depth "), std::string::npos) << out;
    EXPECT_EQ(out.find("info multipv 4 "), std::string::npos) << out;
}

TEST_F(RootSearch, SearchmovesRestrictTheRootMoves) {
    struct Case {
        std::vector<const char*> moves;
        std::vector<const char*> allowed;
    };
    const Case cases[] = {
        {{"a2a3"}, {"a2a3"}},
        {{"h2h3", "b1a3"}, {"h2h3", "b1a3"}},
        // A word that is no move (0) and an illegal move are just not found.
        {{"e2e5", "g1h3"}, {"g1h3"}},
    };
    for (const Case& c : cases) {
        setup(START_FEN);
        SearchMoveCount = 0;
        for (const char* text : c.moves) SearchMoveList[SearchMoveCount++] = mv(text);
        SearchMoveList[SearchMoveCount++] = 0;
        go_depth(3);
        std::string best = bestmove_line(search());
        bool found = false;
        for (const char* text : c.allowed) found |= best.starts_with(std::string("bestmove ") + text + " ");
        EXPECT_TRUE(found) << best;
        EXPECT_EQ(RootMoveCount, c.allowed.size());
    }
}

TEST_F(RootSearch, MateFoundEndsTheSearchEarly) {
    // Mate in one is decided before any iteration; mate in three is found by
    // iteration 3 (8192 - score <= depth) and ends the search there.
    struct Case {
        const char* fen;
        const char* mate_text;
    };
    const Case cases[] = {
        {"8/6p1/5pk1/7R/B7/8/8/7K w - - 0 1", "score mate 1 "},
        {"1r4k1/8/5PP1/K7/6NR/7B/1r6/7R w - - 0 1", "score mate 3 "},
    };
    for (const Case& c : cases) {
        ScriptedInput input;
        setup(c.fen);
        go_depth(40);
        u32 stop = 0;
        std::string out = search(SEARCH_STATE_TIMED, &stop);
        EXPECT_EQ(stop, STOP_MATE_FOUND) << out;
        EXPECT_NE(out.find(c.mate_text), std::string::npos) << out;
        EXPECT_LE(PreviousDepth, 8) << out;
    }
}

TEST_F(RootSearch, RepetitionAtTheRootScoresTheDraw) {
    ScriptedInput input;
    setup(START_FEN);
    // The start position has been seen twice; Ng8 would make it the third time.
    play({"g1f3", "g8f6", "f3g1", "f6g8", "g1f3", "g8f6", "f3g1"});
    SearchMoveCount = 1;
    SearchMoveList[0] = mv("f6g8");
    go_depth(5);
    u32 stop = 0;
    std::string out = search(SEARCH_STATE_TIMED, &stop);
    EXPECT_EQ(RootMoveTable[0].flags & ROOT_FLAG_KIND_MASK, 0xa00);
    EXPECT_EQ(RootMoveTable[0].score, 0);
    EXPECT_NE(out.find("score cp 0 pv f6g8 "), std::string::npos) << out;
    EXPECT_EQ(bestmove_line(out), "bestmove f6g8 ");
    EXPECT_EQ(stop, STOP_ALL_DECIDED);
}

TEST_F(RootSearch, NoLegalMoveStillEndsWithBestmove) {
    struct Case {
        const char* fen;
        u16 result;  // what the game record learns
        bool filter;  // "searchmoves" naming no legal move
    };
    const Case cases[] = {
        {"7k/5Q2/6K1/8/8/8/8/8 b - - 0 1", 0xc80, false},   // stalemate
        {"7k/6Q1/6K1/8/8/8/8/8 b - - 0 1", 0x580, false},   // mated
        {START_FEN, 0, true},
    };
    for (const Case& c : cases) {
        setup(c.fen);
        if (c.filter) {
            SearchMoveCount = 1;
            SearchMoveList[0] = mv("e2e5");
        }
        i32 ply = GamePly;
        u32 side = SideToMove;
        GameRecord[GamePly].search_flags = 0;
        go_depth(5);
        u32 stop = 0;
        std::string out = search(SEARCH_STATE_TIMED, &stop);
        EXPECT_EQ(bestmove_line(out), "bestmove 0000 ") << c.fen;
        EXPECT_EQ(stop, STOP_NO_LEGAL_MOVE);
        // Nothing played, nothing taken back.
        EXPECT_EQ(GamePly, ply);
        EXPECT_EQ(SideToMove, side);
        EXPECT_EQ(GameRecord[GamePly].search_flags, c.result) << c.fen;
        EXPECT_EQ(board_check_consistency(root_position()), "");
        SearchMoveCount = 0;
    }
}

// Commands arriving while the search runs, written by a second thread.
void send_later(ScriptedInput& input, std::vector<std::pair<int, const char*>> script) {
    for (auto& [ms, line] : script) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        input.send(line);
    }
}

TEST_F(RootSearch, StopAndIsreadyDuringAnInfiniteSearch) {
    ScriptedInput input;
    setup(START_FEN);
    limits_reset();
    time_set_mode(0, TIME_MODE_NO_CLOCK);  // "go infinite"
    std::thread writer(send_later, std::ref(input),
                       std::vector<std::pair<int, const char*>>{{300, "isready"}, {300, "stop"}});
    u32 stop = 0;
    std::string out = search(SEARCH_STATE_TIMED, &stop);
    writer.join();
    std::size_t ready = out.find("readyok\n"), best = out.find("bestmove ");
    ASSERT_NE(ready, std::string::npos) << out;
    ASSERT_NE(best, std::string::npos) << out;
    EXPECT_LT(ready, best);
    EXPECT_EQ(stop, STOP_COMMAND);
    EXPECT_EQ(SearchState, SEARCH_STATE_TIMED_ENDED);
    EXPECT_EQ(board_check_consistency(root_position()), "");
}

TEST_F(RootSearch, StopWhilePonderingEndsTheSearch) {
    ScriptedInput input;
    setup(START_FEN);
    go_depth(62);
    std::thread writer(send_later, std::ref(input), std::vector<std::pair<int, const char*>>{{300, "stop"}});
    u32 stop = 0;
    std::string out = search(SEARCH_STATE_PONDER, &stop);
    writer.join();
    EXPECT_NE(bestmove_line(out), "") << out;
    EXPECT_EQ(stop, STOP_COMMAND);
    EXPECT_EQ(SearchState, SEARCH_STATE_STOPPED);
    EXPECT_EQ(root_position().ply, 1);
    EXPECT_EQ(SideToMove, static_cast<u32>(WHITE));
}

TEST_F(RootSearch, FinishedPonderSearchWaitsForPonderhitOrIsready) {
    const char* mate_in_one = "8/6p1/5pk1/7R/B7/8/8/7K w - - 0 1";
    for (const char* line : {"ponderhit", "isready"}) {
        ScriptedInput input;
        setup(mate_in_one);
        go_depth(62);
        auto start = std::chrono::steady_clock::now();
        std::thread writer(send_later, std::ref(input), std::vector<std::pair<int, const char*>>{{400, line}});
        std::string out = search(SEARCH_STATE_PONDER);
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start).count();
        writer.join();
        // The mate was found at once, but "bestmove" waited for the line.
        EXPECT_GE(waited, 350) << line;
        EXPECT_NE(out.find("score mate 1 "), std::string::npos) << out;
        EXPECT_EQ(bestmove_line(out), "bestmove a4e8 ") << out;
        EXPECT_EQ(out.find("readyok"), std::string::npos);
        if (std::string(line) == "isready") {
            // Kept for the main loop, which answers it after "bestmove".
            EXPECT_EQ(PendingLine, 1u);
            PendingLine = 0;
        } else {
            EXPECT_EQ(SearchState, SEARCH_STATE_TIMED_ENDED);
        }
    }
}

}  // namespace
