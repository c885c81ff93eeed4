// The parallel search inside one process: its settings words, the speed-up
// in the time allocation, the choice of helpers at a split, searches on two
// to eight threads that find known mates and leave every thread idle and
// every lent instance returned, a stop that reaches every thread, and the
// fatal exit when the instance pool runs dry.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "search/time.h"
#include "smp/smp.h"
#include "tests/common/mates.h"
#include "tests/common/search_driver.h"

namespace {

void reset_records() {
    for (int t = 0; t < MAX_THREADS; ++t) {
        ThreadRecords[t].stop.store(0);
        ThreadRecords[t].state.store(0);
        ThreadRecords[t].split.store(nullptr);
        SplitCount[t].store(0);
        for (auto& sp : SplitPoints[t])
            for (auto& h : sp.helping) h.store(0);
    }
    for (auto& used : InstanceInUse) used.store(0);
}

TEST(SmpSettings, ProcessorsCapThreads) {
    search_settings_set_processors(12);
    EXPECT_EQ(search_settings_get_processors(), 8);
    search_settings_set_processors(2);
    search_settings_reset();
    EXPECT_EQ(search_threads_in_use(), 2);
    search_settings_set_threads(5);
    EXPECT_EQ(search_threads_in_use(), 2);
    search_settings_set_threads(1);
    // The speed measurement's save and restore keeps the threads in use.
    i32 saved[SEARCH_SETTINGS_WORDS];
    search_settings_store(saved);
    search_settings_set_threads(MAX_THREADS);
    search_settings_load(saved);
    EXPECT_EQ(search_threads_in_use(), 2);
    EXPECT_EQ(search_settings_get_processors(), 2);
    search_settings_set_processors(MAX_THREADS);
    search_settings_reset();
}

TEST(SmpSettings, SpeedUpScalesTheMachineProduct) {
    // x = 390 * 546 = 212940 leaves the threshold alone on one processor;
    // 79/16 of it is a fast machine.
    EXPECT_EQ(time_history_threshold(100000, 160, 140000, 0, 16), 160);
    EXPECT_EQ(time_history_threshold(100000, 160, 140000, 0, 79), 176);
    // x = 12 * 25601 = 307212 is just fast; with its low four bits cleared
    // (one processor) it is not.
    EXPECT_EQ(time_history_threshold(3072, 160, 25601 * 256, 0), 176);
    EXPECT_EQ(time_history_threshold(3072, 160, 25601 * 256, 0, 16), 160);
    search_settings_set_processors(8);
    EXPECT_EQ(time_speedup_factor(), 79);
    search_settings_set_processors(1);
    EXPECT_EQ(time_speedup_factor(), 16);
    search_settings_set_processors(MAX_THREADS);
}

// Who may help thread 1: an idle thread without split points of its own, or
// one whose newest split point thread 1 works at; of two threads the other
// one whenever it is idle.
TEST(SmpSplit, IdleHelperRule) {
    struct Case {
        const char* what;
        int threads;
        u32 state2;         // thread 2's state (threads 0 and 3 busy)
        u32 splits2;        // thread 2's active split points
        bool one_helps_two; // thread 1 works at thread 2's newest one
        int expected;
    };
    const Case cases[] = {
        {"idle, no split points", 4, THREAD_ALIVE, 0, false, 1},
        {"busy", 4, THREAD_ALIVE | THREAD_BUSY, 0, false, 0},
        {"holds work", 4, THREAD_ALIVE | THREAD_WORK, 0, false, 0},
        {"waits at its own split point, 1 not there", 4, THREAD_ALIVE, 1, false, 0},
        {"waits at its own split point, 1 helps there", 4, THREAD_ALIVE, 2, true, 1},
        {"two threads: thread 0 idle waiting for anyone", 2, 0, 0, false, 1},
    };
    search_settings_set_processors(MAX_THREADS);
    for (const Case& c : cases) {
        reset_records();
        search_settings_set_threads(c.threads);
        for (int t : {0, 3}) ThreadRecords[t].state.store(THREAD_ALIVE | THREAD_BUSY);
        if (c.threads == 2) {
            // Thread 0 waits at a split point thread 1 does not work at.
            ThreadRecords[0].state.store(THREAD_ALIVE);
            SplitCount[0].store(1);
        }
        ThreadRecords[2].state.store(c.state2);
        SplitCount[2].store(c.splits2);
        if (c.one_helps_two) SplitPoints[2][c.splits2 - 1].helping[1].store(1);
        EXPECT_EQ(smp_idle_helper_available(1), c.expected) << c.what;
    }
    reset_records();
    search_settings_reset();
}

// A cut-off at a split point also stops the threads at split points opened
// below it (their owner may only be waiting there and would not pass a stop
// on), and no thread working elsewhere.
TEST(SmpSplit, ACutOffStopsTheWorkBelowIt) {
    reset_records();
    search_settings_set_processors(MAX_THREADS);
    ASSERT_TRUE(driver_setup("r1bq1rk1/2p1bppp/p1np1n2/1p2p3/4P3/1BP2N2/PP1P1PPP/RNBQR1K1 w - - 1 9"));
    search_settings_set_threads(4);
    SearchTree& tree = root_tree();
    const int n = search_generate_all(tree, WHITE, 1, 0);
    ASSERT_GT(n, 2);
    // Thread 0's split point at the root, with a window every move reaches.
    SplitPoint& top = SplitPoints[0][0];
    top.tree[0] = &tree;
    top.parent = nullptr;
    top.depth = 3;
    top.ply = 1;
    top.ext_carry = 0;
    top.flags = 0;
    top.cursor = tree.movelist(1);
    top.end = tree.movelist(1) + n - 1;
    top.alpha.store(-MATE_BOUND - 1);
    top.beta = -MATE_BOUND;
    top.best = -SCORE_INFINITE;
    top.searched = 1;
    top.move_count = n;
    top.owner = 0;
    top.workers.store(1);
    top.cut_off.store(0);
    SplitCount[0].store(1);
    ThreadRecords[0].split.store(&top);
    // Thread 1 split again below it, thread 2 helps there; thread 3 works
    // at a split point of its own elsewhere.
    SplitPoint& below = SplitPoints[1][0];
    below.parent = &top;
    below.owner = 1;
    ThreadRecords[1].split.store(&below);
    ThreadRecords[2].split.store(&below);
    SplitPoint& elsewhere = SplitPoints[3][0];
    elsewhere.parent = nullptr;
    elsewhere.owner = 3;
    ThreadRecords[3].split.store(&elsewhere);

    smp_search_split_point(&top, 0);
    EXPECT_EQ(top.cut_off.load(), 1u);
    EXPECT_EQ(ThreadRecords[1].stop.load(), 1u);
    EXPECT_EQ(ThreadRecords[2].stop.load(), 1u);
    EXPECT_EQ(ThreadRecords[3].stop.load(), 0u);
    reset_records();
    search_settings_reset();
}

// The reduction test of a move taken at a split point counts the moves taken
// before it, as the node's own loop would have searched them, also while
// their searches still run; an illegal move taken counts for nothing.
TEST(SmpSplit, MovesTakenTogetherCountAsSearchedBeforeEachOther) {
    std::array<MoveEntry, 6> list{};
    for (std::size_t i = 0; i < list.size(); ++i) list[i].score = static_cast<i16>(10 * i);
    SplitPoint& sp = SplitPoints[0][0];
    sp.cursor = &list[0];  // the owner's first move, searched alone
    sp.end = &list[5];
    sp.searched = 1;
    sp.started = 1;
    i32 before = -1;
    // Three threads take a move each before any of them finishes.
    std::vector<i32> counts;
    std::vector<i16> scores;
    for (int k = 0; k < 3; ++k) {
        MoveEntry* e = smp_take_move(&sp, &before);
        ASSERT_NE(e, nullptr);
        counts.push_back(before);
        scores.push_back(e->score);
    }
    EXPECT_EQ(counts, (std::vector<i32>{1, 2, 3}));
    EXPECT_EQ(scores, (std::vector<i16>{50, 40, 30}));  // best first
    smp_drop_move(&sp);
    ASSERT_NE(smp_take_move(&sp, &before), nullptr);
    EXPECT_EQ(before, 3);
    ASSERT_NE(smp_take_move(&sp, &before), nullptr);
    EXPECT_EQ(smp_take_move(&sp, &before), nullptr);
    EXPECT_EQ(sp.searched, 1);
}

// Pool exhaustion: the two messages with 72 and exit code 1.
void split_with_no_instance_left() {
    reset_records();
    search_settings_set_processors(2);
    search_settings_reset();
    if (!driver_setup("r1bq1rk1/2p1bppp/p1np1n2/1p2p3/4P3/1BP2N2/PP1P1PPP/RNBQR1K1 w - - 1 9")) return;
    ThreadRecords[1].state.store(THREAD_ALIVE);
    for (int k = 1; k < INSTANCE_POOL_SIZE; ++k) InstanceInUse[k].store(1);
    SearchTree& tree = root_tree();
    const int n = search_generate_all(tree, WHITE, 1, 0);
    MoveEntry* first = tree.movelist(1);
    MoveEntry* cursor = first;
    i32 best = 0, alpha = 0, beta = 100, searched = 1, count = n;
    smp_split(tree, 1, 5, 0, &best, &alpha, &beta, 0, &searched, &count, &cursor, first + n - 1);
}

TEST(SmpSplitDeathTest, InstancePoolRunsDry) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::remove("debug.txt");
    EXPECT_EXIT(split_with_no_instance_left(), ::testing::ExitedWithCode(1), "");
    std::ifstream in("debug.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "info string INSTANCES EXCEEDED 72\n");
}

std::vector<std::string> load_middlegames() {
    std::vector<std::string> fens;
    std::ifstream in(TOLVAN_FIXTURES "/middlegames.fen");
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) fens.push_back(line);
    return fens;
}

// All eight threads run for this suite; each test picks the threads in use.
class ParallelSearch : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        reset_records();
        search_settings_set_processors(MAX_THREADS);
        search_settings_reset();
        smp_init_threads(MAX_THREADS);
        ASSERT_EQ(smp_helpers_running(), MAX_THREADS - 1);
    }
    static void TearDownTestSuite() {
        smp_shutdown_threads();
        EXPECT_EQ(smp_helpers_running(), 0);
        reset_records();
    }
    void TearDown() override { search_settings_set_threads(MAX_THREADS); }

    // As the root search runs its iterations: the threads in use set
    // beforehand, helpers awake meanwhile.
    static DriverResult search_on(int threads, const char* fen, int depth) {
        DriverResult r{};
        if (!driver_setup(fen)) return r;
        search_settings_set_threads(threads);
        smp_wake_helpers();
        r = driver_search(depth);
        smp_park_helpers();
        return r;
    }

    // Everyone is back: no thread works, holds work or owns a split point,
    // and no instance is lent.
    // A helper gives its instance back a moment after the owner has gone on.
    static void expect_all_back() {
        auto back = [] {
            for (int t = 1; t < MAX_THREADS; ++t)
                if (ThreadRecords[t].state.load() != THREAD_ALIVE) return false;
            for (auto& used : InstanceInUse)
                if (used.load() != 0) return false;
            return true;
        };
        for (int i = 0; i < 1000 && !back(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (int t = 1; t < MAX_THREADS; ++t) EXPECT_EQ(ThreadRecords[t].state.load(), THREAD_ALIVE) << t;
        for (int t = 0; t < MAX_THREADS; ++t) EXPECT_EQ(SplitCount[t].load(), 0u) << t;
        for (int k = 0; k < INSTANCE_POOL_SIZE; ++k) EXPECT_EQ(InstanceInUse[k].load(), 0) << k;
    }
};

TEST_F(ParallelSearch, FindsKnownMatesOnTwoToEightThreads) {
    std::vector<MateCase> cases;
    for (const MateCase& c : load_mates())
        if (c.moves >= 3) cases.push_back(c);
    ASSERT_GE(cases.size(), 5u);
    for (int threads : {2, 4, 8}) {
        for (const MateCase& c : cases) {
            DriverResult r = search_on(threads, c.fen.c_str(), 2 * c.moves);
            EXPECT_GT(r.score, MATE_BOUND) << c.id << " on " << threads;
            expect_all_back();
            // The proof runs on one thread, from an empty table: nothing the
            // parallel search stored vouches for its own move.
            search_settings_set_threads(1);
            hash_clear(1);
            expect_mating_move(c, r.move, false);
        }
    }
}

TEST_F(ParallelSearch, MiddlegamesOnEightThreadsAgreeInKind) {
    const std::vector<std::string> fens = load_middlegames();
    ASSERT_GE(fens.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        DriverResult one = search_on(1, fens[i].c_str(), 6);
        DriverResult eight = search_on(MAX_THREADS, fens[i].c_str(), 6);
        // Not the same tree, but no mate appears and the move is legal.
        EXPECT_LT(std::abs(eight.score), MATE_BOUND) << fens[i];
        EXPECT_LT(std::abs(eight.score - one.score), 256) << fens[i];
        Position& pos = root_position();
        board_make_move(pos, eight.move);
        EXPECT_FALSE(board_king_left_attacked(pos, static_cast<int>(pos.side_to_move) ^ 1)) << fens[i];
        board_unmake_move(pos);
        expect_all_back();
    }
}

// A stop from outside reaches every thread, also those deep in split points:
// the search returns at once and leaves everyone idle.
TEST_F(ParallelSearch, StopReachesEveryThread) {
    const std::vector<std::string> fens = load_middlegames();
    ASSERT_FALSE(fens.empty());
    std::atomic<bool> done{false};
    // A stop before the search has set itself up would be cleared by it, so
    // the stop waits for the search's nodes (slow to come under a sanitizer
    // on a loaded machine).
    search_set_node_count(0);
    std::thread searcher([&] {
        search_on(MAX_THREADS, fens[0].c_str(), 40);
        done.store(true);
    });
    for (int i = 0; i < 30000 && search_node_count() < 200000; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(done.load());
    search_set_stop(STOP_COMMAND);
    const auto asked = std::chrono::steady_clock::now();
    searcher.join();
    const auto took = std::chrono::steady_clock::now() - asked;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 2000);
    for (int t = 0; t < MAX_THREADS; ++t) EXPECT_EQ(ThreadRecords[t].stop.load(), 1u) << t;
    expect_all_back();
    search_clear_stop();
}

}  // namespace
