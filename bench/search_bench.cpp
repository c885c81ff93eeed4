// Nodes per second of a fixed-depth search over middlegame positions.
#include <benchmark/benchmark.h>

#include "tests/common/search_driver.h"

namespace {

// The set is six middlegame positions, all with White to move.
const char* const POSITIONS[] = {
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP2BPPP/R1BQK2R w KQ - 0 8",
    "r1bqk2r/pp2bppp/2n1pn2/2pp4/3P4/2PBPN2/PP3PPP/RNBQK2R w KQkq - 0 7",
    "r2q1rk1/1b2bppp/p2ppn2/1p6/3NP3/1BN1B3/PPP1QPPP/R4RK1 w - - 0 11",
    "2rq1rk1/pb1nbppp/1p2pn2/2pp4/2PP4/1PN1PN2/PB1QBPPP/2R2RK1 w - - 0 12",
    "r3k2r/pbpnqppp/1p1bpn2/3p4/2PP4/1PNBPN2/PB2QPPP/R3K2R w KQkq - 0 10",
    "r1b2rk1/2q1bppp/p1nppn2/1p6/3NPP2/1BN1B3/PPP1Q1PP/R4RK1 w - - 0 12",
};
constexpr int DEPTH = 7;

// One iteration searches all six positions to DEPTH.
void search_middlegames(benchmark::State& state) {
    u64 nodes = 0;
    for (auto _ : state) {
        for (const char* fen : POSITIONS) {
            // A rejected position marks the benchmark as failed.
            if (!driver_setup(fen)) state.SkipWithError("position rejected");
            nodes += driver_search(DEPTH).nodes;
        }
    }
    // The nodes counter divides by iterations, giving the nodes of one pass over all six searches.
    // The nps counter is total nodes over elapsed time.
    state.counters["nodes"] = static_cast<double>(nodes) / static_cast<double>(state.iterations());
    state.counters["nps"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}
BENCHMARK(search_middlegames)->Unit(benchmark::kMillisecond);

}  // namespace
