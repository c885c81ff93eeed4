// Computes the entry count of every table side (1 + the highest index of a
// position that can arise) and writes them as the engine's data header.
//   tolvan-tbcounts [--first ID] [--last ID] > tablebase/index/entry_counts.h
//   tolvan-tbcounts --brute ID...   checks the search against trying every
//                                   position (frame kings only from five men)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/tb_entries.h"

namespace {

// Checks each table id given after --brute by comparing both sides' searched entry counts with the
// brute-force count, printing one line per side and flagging a disagreement with MISMATCH. Returns
// 2 for an id outside 1..TB_TABLE_COUNT-1, 1 when any side disagreed, and 0 otherwise.
int brute(int argc, char** argv) {
    int failures = 0;
    for (int i = 2; i < argc; ++i) {
        int id = std::atoi(argv[i]);
        if (id < 1 || id >= TB_TABLE_COUNT) {
            std::fprintf(stderr, "no table %s\n", argv[i]);
            return 2;
        }
        // When the two men fields sum to at most 2, every king pair is tried; larger tables try
        // only the pairs that the numbering's frame keeps.
        const bool all_kings = tb_material(TB_TABLE_NAMES[id]).men[0] + tb_material(TB_TABLE_NAMES[id]).men[1] <= 2;
        for (int side = 0; side < 2; ++side) {
            u64 searched = tb_entries::entry_count(id, side);
            u64 tried = tb_entries::brute_force_count(id, side, !all_kings);
            std::printf("%-7s %s search %llu brute force %llu%s\n", TB_TABLE_NAMES[id].data(),
                        side ? "btm" : "wtm", static_cast<unsigned long long>(searched),
                        static_cast<unsigned long long>(tried), searched == tried ? "" : "  MISMATCH");
            // Flushed line by line, so each result shows while the next, possibly slow, count
            // runs.
            std::fflush(stdout);
            failures += searched != tried;
        }
    }
    return failures ? 1 : 0;
}

}  // namespace

// The index tables are set up before either mode computes an index through tbp_index.
int main(int argc, char** argv) {
    tb_index_init();
    // --brute counts only as the first argument; every argument after it is then a table id.
    if (argc > 1 && std::strcmp(argv[1], "--brute") == 0) return brute(argc, argv);
    int first = 1, last = TB_TABLE_COUNT - 1;
    // Options are read in flag-value pairs. An unknown flag skips the argument after it too, and a
    // trailing lone argument is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--first") == 0) first = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--last") == 0) last = std::atoi(argv[i + 1]);
    }
    std::printf(
        "// Entries of each table side's file: 1 + the highest index of a position that\n"
        "// can arise. Written by tolvan-tbcounts; not to be edited by hand.\n"
        "#pragma once\n\n#include <array>\n\n#include \"board/base.h\"\n"
        "#include \"tablebase/index/index.h\"\n\n"
        "// [table id][side to move]; row 0 is the placeholder.\n"
        "inline constexpr std::array<std::array<u64, 2>, TB_TABLE_COUNT> TB_ENTRY_COUNTS = {{\n"
        "    {{0, 0}},  // kk\n");
    for (int id = 1; id < TB_TABLE_COUNT; ++id) {
        u64 n[2] = {0, 0};
        // Tables outside --first..--last still get a row, written as {0, 0}, so the array always
        // has one row per table id.
        if (id >= first && id <= last) {
            auto start = std::chrono::steady_clock::now();
            for (int side = 0; side < 2; ++side) n[side] = tb_entries::entry_count(id, side);
            double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Progress and timing go to standard error, so standard output holds only the header
            // text.
            std::fprintf(stderr, "%3d %-7s %llu %llu  %.2fs\n", id, TB_TABLE_NAMES[id].data(),
                         static_cast<unsigned long long>(n[0]), static_cast<unsigned long long>(n[1]), seconds);
        }
        std::printf("    {{%lluull, %lluull}},  // %s\n", static_cast<unsigned long long>(n[0]),
                    static_cast<unsigned long long>(n[1]), TB_TABLE_NAMES[id].data());
    }
    std::printf("}};\n");
    // Counts of published files.
    std::printf(
        "static_assert(TB_ENTRY_COUNTS[1][0] == 81664 && TB_ENTRY_COUNTS[4][0] == 27030 &&\n"
        "              TB_ENTRY_COUNTS[36][0] == 84219361 && TB_ENTRY_COUNTS[146][1] == 1301488080 &&\n"
        "              TB_ENTRY_COUNTS[440][0] == 7297961576);\n");
    return 0;
}
