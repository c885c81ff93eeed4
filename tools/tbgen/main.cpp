// tolvan-tbgen: writes tablebase files of our own.
//
//   tolvan-tbgen [--compress] [--store-every N] [--verify] [--check N] [--quiet] [--spoil] OUTDIR TABLE...
//       solves each table (three to five men, "kqkr" and the like; the tables
//       they reach by captures and promotions are solved too, not written)
//       and writes NAME.nbw and NAME.nbb into OUTDIR, or NAME.nbw.emd and
//       NAME.nbb.emd with --compress (--store-every N: every N-th block stored
//       as is). --verify checks every position against its moves first;
//       --check N reads the files back, with our reader and the engine's
//       probe, and checks N random positions (0: all of them) against their
//       moves and their mirror and colour images; the tables a table
//       reaches are read from OUTDIR, plain or compressed, whole before the
//       solving or named before it. A table's files are
//       written into OUTDIR/.NAME.partial and take their names only once
//       both are written and checked (the check reads that folder, with the
//       files of the tables it reaches linked in); a failure leaves no file
//       of the table.
//       --spoil (for tests) writes one wrong entry.
//   tolvan-tbgen --list MEN
//       every table of three to MEN men the engine knows, one a line: its
//       name, about the memory in bytes that making it takes, the store
//       entries solved for it (its time grows with them), the entries of its
//       files, and the tables its captures and promotions reach
//       (tab-separated, the last space-separated).
//   tolvan-tbgen --whole DIR TABLE...
//       names the tables whose files in DIR are all there and whole, the
//       file of each side the engine would register (plain, else
//       compressed): a plain one holds the side's entries; a compressed one
//       passes the engine's header checks, holds them and its last block
//       ends the file.
//   tolvan-tbgen --damaged DIR TABLE...
//       each file of the tables, plain or compressed, that is in DIR but not
//       whole, and why, as "PATH<tab>WHY": the engine would stop on it.
//   tolvan-tbgen --sample N DIR TABLE...
//       random positions of each table as its files in DIR give them: up to
//       N that the side to move wins within 8 moves and N draws, as
//       "TABLE<tab>FEN<tab>MOVES" (0 for a draw).
//   tolvan-tbgen --emd-examples OUTDIR
//       small compressed files that use every feature of the format, each as
//       NAME.emd with its plain bytes as NAME.plain (decoder tests, fuzzing
//       seeds).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tablebase/emd.h"
#include "tablebase/index/index.h"
#include "tablebase/registry.h"
#include "tools/tbgen/emd.h"
#include "tools/tbgen/engine_probe.h"
#include "tools/tbgen/file_io.h"
#include "tools/tbgen/generate.h"
#include "tools/tbgen/probe.h"
#include "tools/tbgen/write.h"
#include "platform/console.h"

namespace {

namespace fs = std::filesystem;

int usage() {
    std::fprintf(stderr,
                 "usage: tolvan-tbgen [--compress] [--store-every N] [--verify] [--check N] [--quiet] [--spoil] "
                 "OUTDIR TABLE...\n"
                 "       tolvan-tbgen --list MEN\n"
                 "       tolvan-tbgen --whole DIR TABLE...\n"
                 "       tolvan-tbgen --damaged DIR TABLE...\n"
                 "       tolvan-tbgen --sample N DIR TABLE...\n"
                 "       tolvan-tbgen --emd-examples OUTDIR\n");
    return 2;
}

bool parse_count(const char* text, u64* out) {
    char* end = nullptr;
    errno = 0;
    *out = std::strtoull(text, &end, 10);
    return *text >= '0' && *text <= '9' && !*end && errno == 0;
}

int write_emd_examples(const std::string& dir) {
    for (const EmdSample& s : emd_samples()) {
        std::vector<u8> check;
        std::string error;
        if (!emd_decode(s.file, &check, &error) || check != s.plain) {
            std::fprintf(stderr, "tolvan-tbgen: example %s does not decode: %s\n", s.name.c_str(), error.c_str());
            return 1;
        }
        const std::string base = dir + "/" + s.name;
        for (const auto& [path, bytes] : {std::pair{base + ".emd", &s.file}, std::pair{base + ".plain", &s.plain}})
            if (!gen_write_file(path, *bytes, &error)) {
                std::fprintf(stderr, "tolvan-tbgen: cannot write %s: %s\n", path.c_str(), error.c_str());
                return 1;
            }
        uci_print("%s.emd %zu bytes, %zu plain\n", base.c_str(), s.file.size(), s.plain.size());
    }
    return 0;
}

int last_id_of(u64 men) {
    return men == 3 ? TB_LAST_THREE_MEN_ID : men == 4 ? TB_LAST_FOUR_MEN_ID : TB_LAST_FIVE_MEN_ID;
}

int list_tables(const char* men_text) {
    u64 men = 0;
    if (!parse_count(men_text, &men) || men < 3 || men > 5) {
        std::fprintf(stderr, "tolvan-tbgen: tables are made of 3, 4 or 5 men, not %s\n", men_text);
        return 2;
    }
    tb_index_init();
    for (int id = 1; id <= last_id_of(men); ++id) {
        const std::string name(TB_TABLE_NAMES[static_cast<size_t>(id)]);
        std::vector<std::string> reached;
        std::string error;
        if (!gen_reached_tables(name, &reached, &error)) {
            std::fprintf(stderr, "tolvan-tbgen: %s\n", error.c_str());
            return 1;
        }
        const GenCost cost = gen_cost(name);
        const u64 entries = tb_index_entry_count(id, 0) + (gen_symmetric_table(name) ? 0 : tb_index_entry_count(id, 1));
        std::string line = name + "\t" + std::to_string(cost.memory) + "\t" + std::to_string(cost.work) + "\t" +
                           std::to_string(entries) + "\t";
        for (size_t i = 0; i < reached.size(); ++i) line += (i ? " " : "") + reached[i];
        uci_print("%s\n", line.c_str());
    }
    return 0;
}

int sides_of(const std::string& name) { return gen_symmetric_table(name) ? 1 : 2; }

// The file of a table side the engine registers: the plain one when it is
// there, else the compressed one.
std::string side_file(const std::string& dir, const std::string& name, int side) {
    const std::string plain = dir + "/" + name + (side ? ".nbb" : ".nbw");
    std::error_code ec;
    return fs::exists(plain, ec) ? plain : plain + ".emd";
}

// Why the engine would stop on a side's file at registration, or would not
// find it; empty when the file is whole: the plain size is the side's, or
// the header passes the engine's checks, holds the side's entries and its
// last block ends the file.
std::string side_fault(const std::string& path, int id, int side) {
    const u64 entries = tb_index_entry_count(id, side);
    std::error_code ec;
    const u64 size = fs::file_size(path, ec);
    if (ec) return ec.message();
    if (!path.ends_with(".emd"))
        return size == entries ? "" : std::to_string(size) + " bytes for " + std::to_string(entries) + " entries";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::strerror(errno);
    TbDecodeInfo* info = nullptr;
    const i32 code = tb_emd_read_header(f, size, &info);
    std::fclose(f);
    std::string why;
    if (code == TB_EMD_SHORT_HEADER || code == TB_EMD_SHORT_FILE)
        why = "cut short";
    else if (code == TB_EMD_NO_HEADER_MEMORY || code == TB_EMD_NO_WORK_MEMORY || code == TB_EMD_NO_INFO_MEMORY)
        why = "no memory to read its header";
    else if (code != 0)
        why = "a damaged header (" + std::to_string(code) + ")";
    else if (info->block_size != TB_CHUNK_SIZE)
        why = "blocks of " + std::to_string(info->block_size) + " bytes";
    else if (tb_emd_plain_bytes(info) != entries)
        why = std::to_string(tb_emd_plain_bytes(info)) + " entries, not " + std::to_string(entries);
    else if (tb_emd_block_start(info, info->block_count) != size)
        why = "longer than its blocks";
    if (info) tb_emd_free(info);
    return why;
}

// Whether every side of the table has its file in the folder, whole.
bool table_whole(const std::string& dir, const std::string& name) {
    const int id = tb_index_table_id(name);
    if (id < 0) return false;
    for (int side = 0; side < sides_of(name); ++side)
        if (!side_fault(side_file(dir, name, side), id, side).empty()) return false;
    return true;
}

int whole_tables(int argc, char** argv, int arg) {
    if (argc - arg < 2) return usage();
    const std::string dir = argv[arg++];
    tb_index_init();
    for (; arg < argc; ++arg) {
        if (tb_index_table_id(argv[arg]) < 0) {
            std::fprintf(stderr, "tolvan-tbgen: no table %s\n", argv[arg]);
            return 2;
        }
        if (table_whole(dir, argv[arg])) uci_print("%s\n", argv[arg]);
    }
    return 0;
}

// Each file of the tables, plain or compressed, that is in DIR but not
// whole: the engine would stop on it. "PATH<tab>WHY" a line.
int damaged_files(int argc, char** argv, int arg) {
    if (argc - arg < 2) return usage();
    const std::string dir = argv[arg++];
    tb_index_init();
    for (; arg < argc; ++arg) {
        const std::string name = argv[arg];
        const int id = tb_index_table_id(name);
        if (id < 0) {
            std::fprintf(stderr, "tolvan-tbgen: no table %s\n", name.c_str());
            return 2;
        }
        for (int side = 0; side < sides_of(name); ++side)
            for (const char* suffix : {"", ".emd"}) {
                const std::string path = dir + "/" + name + (side ? ".nbb" : ".nbw") + suffix;
                std::error_code ec;
                if (!fs::exists(path, ec)) continue;
                const std::string fault = side_fault(path, id, side);
                if (!fault.empty()) uci_print("%s\t%s\n", path.c_str(), fault.c_str());
            }
    }
    return 0;
}

int sample_tables(int argc, char** argv, int arg) {
    // Random legal positions, as many tries as it takes within this bound:
    // wins within 8 moves are rare in some tables (two knights, two bishops).
    constexpr u64 MAX_TRIES = 50000000;
    constexpr u16 MAX_WIN_PLIES = 15;
    u64 wanted = 0;
    if (argc - arg < 3 || !parse_count(argv[arg], &wanted)) return usage();
    GenFiles files(argv[arg + 1]);
    for (arg += 2; arg < argc; ++arg) {
        GenTable shape;
        if (!gen_parse_men(argv[arg], &shape.men) || tb_index_table_id(argv[arg]) < 0) {
            std::fprintf(stderr, "tolvan-tbgen: no table %s\n", argv[arg]);
            return 2;
        }
        u64 wins = 0, draws = 0;
        u32 x = 2463534242u;
        for (char c : std::string(argv[arg])) x = x * 31 + static_cast<u8>(c);
        for (u64 tries = 0; tries < MAX_TRIES && (wins < wanted || draws < wanted); ++tries) {
            GenPos pos;
            for (int i = 0; i < shape.men.count; ++i) {
                x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                pos.sq[static_cast<size_t>(i)] = static_cast<u8>(x % 64);
            }
            pos.side = static_cast<u8>(x >> 16 & 1);
            if (!gen_legal(shape.men, pos)) continue;
            const u16 v = files.probe(shape.men, pos);
            if (v == GEN_BROKEN) {
                std::fprintf(stderr, "tolvan-tbgen: %s: no value for %s %s\n", argv[arg],
                             gen_fen(shape, pos).c_str(), files.error().c_str());
                return 1;
            }
            const bool win = gen_is_win(v) && v <= MAX_WIN_PLIES;
            if (win ? wins++ >= wanted : v != GEN_DRAW || draws++ >= wanted) continue;
            uci_print("%s\t%s\t%d\n", argv[arg], gen_fen(shape, pos).c_str(), win ? (v + 1) / 2 : 0);
        }
    }
    return 0;
}

// Removes a folder of ours and all in it, quietly.
void remove_folder(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// Puts a file of a table the check reaches into the staging folder: a link,
// or a copy where the file system has none.
bool link_into(const std::string& staging, const std::string& path, std::string* error) {
    const std::string name = fs::path(path).filename().string();
    std::error_code ec;
    fs::create_symlink("../" + name, staging + "/" + name, ec);
    if (ec) fs::copy_file(path, staging + "/" + name, ec);
    if (ec) *error = "cannot give the check " + path + ": " + ec.message();
    return !ec;
}

// Reads the table's staged files back, ours then the engine's way, from the
// staging folder alone: the engine registers every table of a folder and
// ends the process on a damaged one, so only the files of the tables this
// one reaches join it there, found whole first. The engine works in that
// folder too: what it writes on such an exit goes away with it.
bool check_table(const GenTable& table, const std::string& dir, const std::string& staging,
                 const std::vector<std::string>& staged, u64 sample, std::string* error) {
    // Our strict decoder first.
    for (const std::string& path : staged) {
        std::vector<u8> packed, plain;
        std::string why;
        if (!gen_read_file(path, &packed, &why)) {
            *error = "cannot read " + path + ": " + why;
            return false;
        }
        if (path.ends_with(".emd") && !emd_decode(packed, &plain, &why)) {
            *error = path + ": " + why;
            return false;
        }
    }
    tb_index_init();
    std::vector<std::string> reached;
    if (!gen_reached_tables(table.name, &reached, error)) return false;
    for (const std::string& r : reached)
        for (int side = 0; side < sides_of(r); ++side) {
            const std::string path = side_file(dir, r, side);
            const std::string fault = side_fault(path, tb_index_table_id(r), side);
            if (!fault.empty()) {
                *error = table.name + ": its check reads " + path + ": " + fault;
                return false;
            }
            if (!link_into(staging, path, error)) return false;
        }
    // Our reader keeps its own name, made absolute before the move; the
    // engine's is "." (short, and free of its path list's separators).
    std::error_code ec;
    GenFiles files(fs::absolute(staging, ec).string());
    const int back = open(".", O_RDONLY | O_DIRECTORY);
    if (back < 0 || chdir(staging.c_str()) != 0) {
        *error = "cannot enter " + staging + ": " + std::strerror(errno);
        if (back >= 0) close(back);
        return false;
    }
    GenEngineProbe engine;
    GenCheckStats st;
    bool ok = engine.open({"."}, error);
    if (!ok) *error = table.name + ": " + *error;
    else st = gen_check_files(files, table, sample, &engine);
    if (fchdir(back) != 0) {
        *error = std::string("cannot return to the working directory: ") + std::strerror(errno);
        ok = false;
    }
    close(back);
    if (st.faults) {
        *error = table.name + ": " + st.first + (files.error().empty() ? "" : " (" + files.error() + ")");
        return false;
    }
    return ok;
}

// Writes a table into a folder of its own inside dir, checks it there and
// only then gives its files their names; a failure removes them all.
bool write_table(const GenTable& table, const std::string& dir, const GenWriteOptions& options, bool check,
                 u64 sample, std::vector<std::string>* paths, std::string* error) {
    const std::string staging = dir + "/." + table.name + ".partial";
    remove_folder(staging);
    std::error_code ec;
    if (!fs::create_directory(staging, ec)) {
        *error = "cannot write into " + dir + ": " + (ec ? ec.message() : "a file is in the way");
        return false;
    }
    std::vector<std::string> staged;
    bool ok = gen_write_table(table, staging, options, &staged, error) &&
              (!check || check_table(table, dir, staging, staged, sample, error));
    // Both names or neither: a stop signal waits for the renames, so that a
    // side's file never stands alone under a name the engine registers.
    sigset_t stops, before;
    sigemptyset(&stops);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, s);
    sigprocmask(SIG_BLOCK, &stops, &before);
    for (size_t i = 0; ok && i < staged.size(); ++i) {
        const std::string final_path = dir + "/" + fs::path(staged[i]).filename().string();
        fs::rename(staged[i], final_path, ec);
        if (ec) {
            *error = "cannot rename " + staged[i] + ": " + ec.message();
            ok = false;
            for (const std::string& done : *paths) fs::remove(done, ec);
            paths->clear();
        } else {
            paths->push_back(final_path);
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    remove_folder(staging);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Past a file size limit a write fails and says so, as on a full disk,
    // rather than ending the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc == 3 && std::strcmp(argv[1], "--emd-examples") == 0) return write_emd_examples(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "--list") == 0) return list_tables(argv[2]);
    if (argc > 1 && std::strcmp(argv[1], "--whole") == 0) return whole_tables(argc, argv, 2);
    if (argc > 1 && std::strcmp(argv[1], "--damaged") == 0) return damaged_files(argc, argv, 2);
    if (argc > 1 && std::strcmp(argv[1], "--sample") == 0) return sample_tables(argc, argv, 2);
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
            if (!parse_count(argv[++arg], &sample)) return usage();
            check = true;
        } else if (std::strcmp(argv[arg], "--verify") == 0) {
            verify = true;
        } else if (std::strcmp(argv[arg], "--quiet") == 0) {
            verbose = false;
        } else if (std::strcmp(argv[arg], "--spoil") == 0) {
            options.spoil = true;
        } else {
            return usage();
        }
    }
    if (argc - arg < 2) return usage();
    const std::string dir = argv[arg++];
    // A folder that cannot take the files is said before the solving, which
    // takes minutes for a five-men table.
    std::error_code ec;
    const char* unusable = !fs::is_directory(dir, ec)             ? "no such folder"
                           : access(dir.c_str(), W_OK | X_OK) != 0 ? std::strerror(errno)
                                                                   : nullptr;
    if (unusable != nullptr) {
        std::fprintf(stderr, "tolvan-tbgen: cannot write into %s: %s\n", dir.c_str(), unusable);
        return 1;
    }
    // The check reads the positions after captures and promotions from the
    // tables they reach, in the same folder, there already or written by
    // this command before: said before the solving too.
    if (check) {
        tb_index_init();
        const std::vector<std::string> tables(argv + arg, argv + argc);
        for (auto t = tables.begin(); t != tables.end(); ++t) {
            std::vector<std::string> reached;
            std::string error, missing;
            if (!gen_reached_tables(*t, &reached, &error)) continue;  // said when it is solved
            for (const std::string& r : reached)
                if (std::find(tables.begin(), t, r) == t && !table_whole(dir, r)) missing += " " + r;
            if (!missing.empty()) {
                std::fprintf(stderr,
                             "tolvan-tbgen: --check of %s reads the tables it reaches from %s, and these are not "
                             "there whole:%s (make them first or name them before it, or let make tablebases "
                             "make them all)\n",
                             t->c_str(), dir.c_str(), missing.c_str());
                return 1;
            }
        }
    }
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
        if (!write_table(*table, dir, options, check, sample, &paths, &error)) {
            std::fprintf(stderr, "tolvan-tbgen: %s\n", error.c_str());
            return 1;
        }
        if (verbose) {
            for (const std::string& p : paths) uci_print("%s\n", p.c_str());
            if (check) uci_print("%s: checked\n", argv[arg]);
        }
    }
    return 0;
}
