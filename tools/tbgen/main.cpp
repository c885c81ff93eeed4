// tolvan-tbgen: writes tablebase files of our own for tests.
//
//   tolvan-tbgen [--compress] [--store-every N] [--verify] [--check N] [--quiet] OUTDIR TABLE...
//       solves each table (three to five men, "kqkr" and the like; the tables
//       they reach by captures and promotions are solved too, not written)
//       and writes NAME.nbw and NAME.nbb into OUTDIR, or NAME.nbw.emd and
//       NAME.nbb.emd with --compress (--store-every N: every N-th block stored
//       as is). --verify checks every position against its moves first;
//       --check N reads the files back and checks N random positions (0:
//       all of them) against their moves and their mirror and colour images.
//   tolvan-tbgen --samples OUTDIR
//       small compressed files that use every feature of the format, each as
//       NAME.emd with its plain bytes as NAME.plain (decoder tests, fuzzing
//       seeds).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/tbgen/emd.h"
#include "tools/tbgen/generate.h"
#include "tools/tbgen/probe.h"
#include "tools/tbgen/write.h"
#include "platform/console.h"

namespace {

bool write_file(const std::string& path, const std::vector<u8>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

int usage() {
    std::fprintf(stderr,
                 "usage: tolvan-tbgen [--compress] [--store-every N] [--verify] [--check N] [--quiet] OUTDIR TABLE...\n"
                 "       tolvan-tbgen --samples OUTDIR\n");
    return 2;
}

int write_samples(const std::string& dir) {
    for (const EmdSample& s : emd_samples()) {
        std::vector<u8> check;
        std::string error;
        if (!emd_decode(s.file, &check, &error) || check != s.plain) {
            std::fprintf(stderr, "tolvan-tbgen: sample %s does not decode: %s\n", s.name.c_str(), error.c_str());
            return 1;
        }
        const std::string base = dir + "/" + s.name;
        if (!write_file(base + ".emd", s.file) || !write_file(base + ".plain", s.plain)) {
            std::fprintf(stderr, "tolvan-tbgen: cannot write %s.emd\n", base.c_str());
            return 1;
        }
        uci_print("%s.emd %zu bytes, %zu plain\n", base.c_str(), s.file.size(), s.plain.size());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--samples") == 0) return write_samples(argv[2]);
    GenWriteOptions options;
    bool verify = false, verbose = true, check = false;
    u64 sample = 0;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (std::strcmp(argv[arg], "--compress") == 0) {
            options.compress = true;
        } else if (std::strcmp(argv[arg], "--store-every") == 0 && arg + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++arg], &end, 10);
            if (*end || n < 1 || n > 1000000) return usage();
            options.emd.store_every = static_cast<u32>(n);
        } else if (std::strcmp(argv[arg], "--check") == 0 && arg + 1 < argc) {
            char* end = nullptr;
            sample = std::strtoull(argv[++arg], &end, 10);
            if (*end) return usage();
            check = true;
        } else if (std::strcmp(argv[arg], "--verify") == 0) {
            verify = true;
        } else if (std::strcmp(argv[arg], "--quiet") == 0) {
            verbose = false;
        } else {
            return usage();
        }
    }
    if (argc - arg < 2) return usage();
    const std::string dir = argv[arg++];
    for (; arg < argc; ++arg) {
        std::string error;
        const GenTable* table = gen_solve(argv[arg], &error, verbose);
        if (!table) {
            std::fprintf(stderr, "tolvan-tbgen: %s\n", error.c_str());
            return 1;
        }
        if (verify) {
            std::string first;
            const u64 wrong = gen_verify(*table, &first);
            if (wrong) {
                std::fprintf(stderr, "tolvan-tbgen: %s: %llu positions disagree with their moves, first %s\n",
                             argv[arg], static_cast<unsigned long long>(wrong), first.c_str());
                return 1;
            }
        }
        std::vector<std::string> paths;
        if (!gen_write_table(*table, dir, options, &paths, &error)) {
            std::fprintf(stderr, "tolvan-tbgen: %s\n", error.c_str());
            return 1;
        }
        if (verbose)
            for (const std::string& p : paths) uci_print("%s\n", p.c_str());
        if (check) {
            GenFiles files(dir);
            const GenCheckStats st = gen_check_files(files, *table, sample);
            if (verbose)
                uci_print("%s: %llu positions checked, %llu faults\n", argv[arg],
                          static_cast<unsigned long long>(st.positions), static_cast<unsigned long long>(st.faults));
            if (st.faults) {
                std::fprintf(stderr, "tolvan-tbgen: %s: %s %s\n", argv[arg], st.first.c_str(), files.error().c_str());
                return 1;
            }
        }
    }
    return 0;
}
