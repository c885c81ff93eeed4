// Evaluations per second over a fixed set of positions: full evaluations with
// no cache, answers from the cache, and lazy exits.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iterator>
#include <vector>

#include "board/board.h"
#include "eval/eval.h"
#include "uci/uci.h"

namespace {

// Openings, middlegames with attacks and hanging pieces, endgames of several
// classes.
const char* const POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "2kr3r/ppp2ppp/2n1b3/2b1p3/4P1q1/2NP1N2/PPPQ1PPP/R1B1KB1R b KQ - 3 9",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/8/4k3/3p4/3P4/4K3/8/8 w - - 0 1",
    "8/5k2/8/3R4/8/8/2r3P1/6K1 b - - 0 1",
    "6k1/5ppp/8/8/8/8/5PPP/3Q2K1 w - - 0 1",
};

// Each FEN is copied into a writable buffer for engine_setup_fen and set up as the engine's root.
// The root is then prepared for evaluation and copied. A FEN the engine rejects is skipped, so the
// result can hold fewer positions than POSITIONS.
std::vector<Position> prepared_positions() {
    std::vector<Position> out;
    for (const char* fen : POSITIONS) {
        char text[128];
        std::snprintf(text, sizeof text, "%s", fen);
        if (!engine_setup_fen(text)) continue;
        eval_prepare_root();
        out.push_back(root_position());
    }
    return out;
}

void run(benchmark::State& state, std::vector<Position>& positions, int depth, int alpha) {
    // A rejected position would shrink the set and change what one iteration measures. So the
    // benchmark fails instead of reporting a number that can't be compared with other runs.
    if (positions.size() != std::size(POSITIONS)) {
        state.SkipWithError("a position was not accepted");
        return;
    }
    for (auto _ : state)
        for (Position& pos : positions) {
            // The top undo record keeps only its check flag. Every pass over the same positions
            // then starts from the same flags, whatever an earlier pass left there.
            pos.undo_top()->flags &= UNDO_FLAG_CHECK;
            benchmark::DoNotOptimize(
                eval_evaluate(&pos, static_cast<int>(pos.side_to_move), 3, depth, alpha, 16384));
        }
    // One item is one evaluation, so the reported rate is evaluations per second. For example, 10
    // positions and 1000 iterations count 10000 items.
    state.SetItemsProcessed(state.iterations() * static_cast<i64>(positions.size()));
}

// The cache is freed before running, so no evaluation can be answered from it. Depth and alpha
// match the cache-hit case, so the two differ only in the cache.
void BM_EvaluateFull(benchmark::State& state) {
    std::vector<Position> positions = prepared_positions();
    evalcache_free();
    run(state, positions, 1, -16384);
}
BENCHMARK(BM_EvaluateFull);

void BM_EvaluateCacheHit(benchmark::State& state) {
    std::vector<Position> positions = prepared_positions();
    // The cache starts allocated and empty. The first pass fills it and later passes are answered
    // from it. It is freed afterwards so the benchmarks that follow run without it.
    evalcache_alloc(1024);
    evalcache_clear();
    run(state, positions, 1, -16384);
    evalcache_free();
}
BENCHMARK(BM_EvaluateCacheHit);

// The only changes from the full case are depth 0 and an alpha of 16000, with no cache.
void BM_EvaluateLazy(benchmark::State& state) {
    std::vector<Position> positions = prepared_positions();
    evalcache_free();
    run(state, positions, 0, 16000);
}
BENCHMARK(BM_EvaluateLazy);

}  // namespace
