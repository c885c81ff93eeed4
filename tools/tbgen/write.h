// Tablebase files from solved tables: every entry at the index the engine's
// calculators give its position, in the plain layout or compressed.
#pragma once

#include <string>
#include <vector>

#include "tools/tbgen/emd.h"
#include "tools/tbgen/generate.h"

// One entry as the files hold it. An 8-bit entry: 0 draw, 127 - n a mate in
// n (n up to 126; -128 for 127), n - 126 mated in n (n up to 125; -127 for
// 126), 127 no result; false when the distance does not fit. A wide entry
// holds the probe's value itself: 32767 - n, -32766 + n, 0, 32767.
bool gen_entry_byte(u16 value, i8* byte);
i16 gen_entry_wide(u16 value);

struct GenFileStats {
    u64 entries = 0;    // of the side's file
    u64 positions = 0;  // legal positions written
    u64 filled = 0;     // entries that hold a position
};

// The plain bytes of one side's file (side 0 White to move); false and a
// reason when the table has no calculator, a legal position falls outside
// the file, or two positions of different value share an entry.
bool gen_side_bytes(const GenTable& table, int side, bool wide, std::vector<u8>* bytes, GenFileStats* stats,
                    std::string* error);

struct GenWriteOptions {
    bool compress = false;
    EmdOptions emd;
    // For tests of the checks: the first entry of the White-to-move file
    // that holds a position gets a value the position does not have.
    bool spoil = false;
};

// Writes the table's files into dir: NAME.nbw and NAME.nbb (only the first
// for a table whose sides have the same men), with ".emd" appended when
// compressed. Returns the paths written; a reason when a file cannot be
// written (the system's, a full disk among them).
bool gen_write_table(const GenTable& table, const std::string& dir, const GenWriteOptions& options,
                     std::vector<std::string>* paths, std::string* error);
