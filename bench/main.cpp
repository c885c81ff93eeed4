// The benchmark program's entry: Google Benchmark's runner, then the
// fixed-depth searches' total node count as the regression number.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/bench.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Only a run over every position gives the number (a filter may leave some out).
    u64 total = 0;
    if (bench_node_total(&total)) std::printf("Bench: %llu\n", static_cast<unsigned long long>(total));
    return 0;
}
