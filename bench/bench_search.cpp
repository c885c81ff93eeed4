// Time to depth: a fixed-depth search ("go depth n", no book) of each position
// of a small set, from an empty table. The node count is the regression
// number: it must not change unless the search does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "bench/bench.h"
#include "board/board.h"
#include "board/game.h"
#include "search/hash.h"
#include "search/search.h"
#include "search/settings.h"
#include "search/time.h"
#include "uci/options.h"
#include "uci/uci.h"

namespace {

// The name labels the report, and the depth is the limit passed to the search.
struct BenchPosition {
    const char* name;
    const char* fen;
    int depth;
};

// Each entry's depth is part of the regression number. Changing a FEN or a depth changes the node
// total.
constexpr BenchPosition POSITIONS[] = {
    {"start", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 11},
    {"italian", "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 4 4", 10},
    {"kiwipete", "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 8},
    {"middlegame", "r2q1rk1/pp2bppp/2n1pn2/3p4/3P4/2NBPN2/PP3PPP/R2Q1RK1 w - - 0 10", 10},
    {"rook ending", "8/5pk1/6p1/3R4/r6P/6P1/5PK1/8 w - - 0 40", 14},
    {"pawn ending", "8/8/3k4/1p1p4/1P1P4/3K4/8/8 w - - 0 50", 18},
};
// The count is derived from the array, so NodesSearched and the DenseRange registration follow any
// added entry.
constexpr int POSITION_COUNT = static_cast<int>(std::size(POSITIONS));

// Nodes of each position's search; 0 = not run.
u64 NodesSearched[POSITION_COUNT];

// Standard output goes to /dev/null while searching: "bestmove" is not wanted here.
class QuietStdout {
public:
    // The flush sends any buffered text to the real output before descriptor 1 is redirected. The
    // original descriptor is duplicated so the destructor can restore it.
    QuietStdout() {
        std::fflush(stdout);
        saved_ = dup(1);
        int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, 1);
        close(null_fd);
    }
    // The flush pushes text buffered during the search to /dev/null before the original descriptor
    // returns. Without it, the search's output would appear after the restore.
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, 1);
        close(saved_);
    }

private:
    int saved_;
};

// The FEN is copied because engine_setup_fen takes a mutable buffer. limits_reset comes before the
// mode and depth are set, so limits from an earlier position don't carry over.
void set_up(const BenchPosition& p) {
    std::string fen = p.fen;
    engine_setup_fen(fen.data());
    hash_clear(1);
    limits_reset();
    time_set_mode(0, TIME_MODE_NO_CLOCK);
    limits_set_depth(p.depth);
    SearchMoveCount = 0;
}

void BM_TimeToDepth(benchmark::State& state) {
    const BenchPosition& p = POSITIONS[state.range(0)];
    // The hash is allocated only when none exists yet; an existing table keeps its size.
    if (HashSizeKb == 0) engine_hash_alloc(16384);
    search_set_option_word(OPTION_DEFAULTS & ~(OPTION_OWN_BOOK | OPTION_POSITION_LEARNING));
    u64 nodes = 0;
    for (auto _ : state) {
        // Setup and table clearing are left out of the timed part.
        state.PauseTiming();
        set_up(p);
        state.ResumeTiming();
        {
            QuietStdout quiet;
            search_root(static_cast<int>(SideToMove), SEARCH_STATE_TIMED, OptionFlags, 30, 0, 0);
        }
        nodes = search_node_count();
    }
    // The count is stored by position index for bench_node_total. A position a filter leaves out
    // stays 0.
    NodesSearched[state.range(0)] = nodes;
    state.SetLabel(std::string(p.name) + " nodes " + std::to_string(nodes));
    state.counters["depth"] = p.depth;
    state.counters["nodes"] = static_cast<double>(nodes);
    // The counter is total nodes over elapsed time, so it reports nodes per second across
    // iterations.
    state.counters["nps"] = benchmark::Counter(static_cast<double>(nodes) * state.iterations(),
                                               benchmark::Counter::kIsRate);
}

BENCHMARK(BM_TimeToDepth)
    ->DenseRange(0, POSITION_COUNT - 1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace

// The function returns false as soon as any position shows 0 nodes, leaving a partial sum in
// total. When all six searches ran, total is their sum.
bool bench_node_total(u64* total) {
    *total = 0;
    for (u64 nodes : NodesSearched) {
        if (nodes == 0) return false;
        *total += nodes;
    }
    return true;
}
