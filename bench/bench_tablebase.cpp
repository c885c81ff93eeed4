// Tablebase reads per second through the chunk cache: warm (every chunk of
// the table cached) and cold (every read a miss: a seek and a read of a
// plain chunk, or a seek, a read and a block decode of a compressed one).
// The tables are synthetic files written to a temporary folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tablebase/cache.h"
#include "tablebase/registry.h"
#include "tablebase/tablebase.h"
#include "tests/tablebase/tb_files.h"

namespace {

constexpr u64 CHUNKS = 64;
constexpr u64 ENTRIES = CHUNKS * TB_CHUNK_SIZE;
constexpr int PLAIN_ID = 2;       // knk, a plain file
constexpr int COMPRESSED_ID = 3;  // kbk, compressed

// Writes and registers the two tables once; the folder goes at exit.
struct BenchTables {
    std::string dir;
    BenchTables() {
        char pattern[] = "/tmp/tolvan-tb-bench-XXXXXX";
        dir = mkdtemp(pattern);
        // Tablebase-like bytes: long runs of draws, scattered distances.
        std::vector<u8> bytes(ENTRIES);
        for (u64 i = 0; i < ENTRIES; ++i)
            bytes[i] = tbt_hash_byte(i / 7) < 160 ? 0 : tbt_hash_byte(i) % 40 + 1;
        tbt_write_file(dir + "/knk.nbw", bytes);
        tbt_write_file(dir + "/kbk.nbw.emd", tbt_compress(bytes).bytes);
        tb_free_all();
        tb_descriptors_init();
        for (int id : {PLAIN_ID, COMPRESSED_ID}) TbDescriptors[id].entries[0] = ENTRIES;
        std::snprintf(TbPathList, sizeof TbPathList, "%s", dir.c_str());
        TbCacheBytes = 1 << 20;
        tb_cache_setup(1);
    }
    ~BenchTables() {
        tb_free_all();
        std::filesystem::remove_all(dir);
    }
};

void ensure_tables() { static BenchTables tables; }

// Random indexes over the whole table, through a cache that holds it all.
void BM_TablebaseWarm(benchmark::State& state) {
    ensure_tables();
    const int id = static_cast<int>(state.range(0));
    for (u64 i = 0; i < ENTRIES; i += TB_CHUNK_SIZE) tb_probe_table(id, 0, i);
    u64 x = 1;
    for (auto _ : state) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        benchmark::DoNotOptimize(tb_probe_table(id, 0, (x >> 20) % ENTRIES));
    }
    state.SetItemsProcessed(static_cast<i64>(state.iterations()));
}
BENCHMARK(BM_TablebaseWarm)->Arg(PLAIN_ID)->Arg(COMPRESSED_ID);

// Random chunks through a cache of one entry: nearly every read a miss.
void BM_TablebaseCold(benchmark::State& state) {
    ensure_tables();
    const int id = static_cast<int>(state.range(0));
    std::vector<u8> buffer(TB_CACHE_SLOT_BYTES);
    tb_set_cache_size(buffer.data(), TB_CACHE_SLOT_BYTES);
    u64 x = 1;
    for (auto _ : state) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        benchmark::DoNotOptimize(tb_probe_table(id, 0, (x >> 20) % ENTRIES));
    }
    state.SetItemsProcessed(static_cast<i64>(state.iterations()));
    tb_cache_setup(0);
}
BENCHMARK(BM_TablebaseCold)->Arg(PLAIN_ID)->Arg(COMPRESSED_ID);

}  // namespace
