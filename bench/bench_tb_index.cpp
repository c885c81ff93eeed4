// Tablebase index calculations per second over fixed positions that can
// arise: one table side of each family, en-passant positions among them.
#include <benchmark/benchmark.h>

#include <vector>

#include "tablebase/index/index.h"
#include "tests/tablebase/tb_sample.h"

namespace {

// A calculator and its position are paired ahead of time, so the timed loop does only the index
// calculation.
struct Probe {
    TbIndexFunction calculator;
    TbPosition position;
};

// The function yields 8 tables, 2 sides and 64 positions each, 1024 probes in all. A fixed seed
// gives the same positions on every run.
std::vector<Probe> prepared_probes() {
    tb_index_init();
    const char* const tables[] = {"kqk", "kpkp", "kbnkr", "kppkp", "kqrkbn", "knpknp", "kbnnkn", "kbnpkp"};
    Rng rng{0x5eed};
    std::vector<Probe> out;
    for (const char* table : tables) {
        const int id = tb_index_table_id(table);
        const TbMaterial m = tb_material(table);
        // En passant applies only when both sides have pawns. Then every eighth position (n % 8 ==
        // 0), 8 of 64 per side, is asked to allow it.
        const bool ep = m.count[0][TB_TYPE_PAWN] > 0 && m.count[1][TB_TYPE_PAWN] > 0;
        for (int side = 0; side < 2; ++side)
            for (int n = 0; n < 64; ++n)
                out.push_back({tb_index_calculator(id, side), tb_random_position(rng, id, side, ep && n % 8 == 0)});
    }
    return out;
}

void tb_index_calculations(benchmark::State& state) {
    const std::vector<Probe> probes = prepared_probes();
    u64 sum = 0;
    for (auto _ : state) {
        // The results are summed and passed to DoNotOptimize so the calls can't be dropped as
        // unused.
        for (const Probe& p : probes) sum += p.calculator(p.position.lists[0], p.position.lists[1], p.position.ep, 0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<i64>(probes.size()));
}
BENCHMARK(tb_index_calculations);

}  // namespace
