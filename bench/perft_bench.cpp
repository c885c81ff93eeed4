// Perft speed (generation plus make/unmake) from the start position and from
// a middlegame position rich in captures, castling and promotions.
#include <benchmark/benchmark.h>

#include <cstring>

#include "board/board.h"
#include "tools/perft.h"

namespace {

void setup(const char* fen) {
    static char text[256];
    std::strncpy(text, fen, sizeof text - 1);
    board_publish_pointers(root_position());
    fen_parse(text);
    root_position().undo_index = 1;
}

void perft_bench(benchmark::State& state, const char* fen, int depth) {
    setup(fen);
    u64 nodes = 0;
    for (auto _ : state) nodes += perft_count(root_tree(), depth, 1);
    state.counters["nps"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}

void BM_PerftStart(benchmark::State& state) {
    perft_bench(state, "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", 4);
}
void BM_PerftMiddlegame(benchmark::State& state) {
    perft_bench(state, "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1", 3);
}

}  // namespace

BENCHMARK(BM_PerftStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerftMiddlegame)->Unit(benchmark::kMillisecond);
