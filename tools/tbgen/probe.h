// Tablebase files read back the way the engine's probe reads them: the table
// found by its material (or with colours reversed), the side's calculator,
// the entry's byte. A reader of our own for the generator's checks, kept
// apart from the engine's.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/tbgen/generate.h"

class GenFiles {
public:
    explicit GenFiles(std::string dir) : dirs_{std::move(dir)} {}
    // Each file from the first folder that holds it.
    explicit GenFiles(std::vector<std::string> dirs) : dirs_(std::move(dirs)) {}

    // Value of a legal position as the files give it (plies for the side to
    // move, GEN_DRAW; bare kings are a draw), GEN_BROKEN when the entry says
    // "no result" or no file holds the material. Files are read on first use
    // (plain, else compressed).
    u16 probe(const GenMen& men, const GenPos& pos);

    // Reasons for files that could not be read, if any.
    const std::string& error() const { return error_; }

private:
    struct Side {
        bool loaded = false;
        std::vector<u8> bytes;  // empty: no file
    };
    const Side& side(int id, int s);

    std::vector<std::string> dirs_;
    std::map<std::pair<int, int>, Side> sides_;
    std::string error_;
};

// Checks the written files of a table: every legal position (all of them,
// or a sample of that many) has a value, the value its best move gives
// (captures and promotions read from the files of the tables they reach),
// and the value of its mirror images and of its colour-reversed image; with
// the engine's probe, the engine reads the same value for the position and
// its images. Returns the number of faults and describes the first.
struct GenCheckStats {
    u64 positions = 0;
    u64 faults = 0;
    std::string first;
};
class GenEngineProbe;
GenCheckStats gen_check_files(GenFiles& files, const GenTable& table, u64 sample,
                              const GenEngineProbe* engine = nullptr);
