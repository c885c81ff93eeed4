// Compressed tablebase files (".emd"): our own writer, and a strict reader
// that checks every file the writer makes. Test tooling: the engine's reader
// in tablebase/ is written apart from this one, so each checks the other.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "board/base.h"

inline constexpr u32 EMD_BLOCK_SIZE = 8192;
inline constexpr int EMD_BLOCK_BITS = 13;
inline constexpr int EMD_DISTANCES = 24;
inline constexpr int EMD_SYMBOLS = 1024;
// Offset of the per-block check words; the header is never shorter.
inline constexpr u32 EMD_FIXED_HEADER = 80;

using EmdDistances = std::array<u32, EMD_DISTANCES>;

// The format's CRC-32 (no inversion, table of the complemented bytes), as the
// header check computes it from crc = 0.
u32 emd_crc32(const u8* data, size_t size, u32 crc = 0);

// One unit of a coded block: a literal byte, or a match copying length bytes
// from distances[slot] bytes back; a match may reach past the block's end,
// where it is cut.
struct EmdToken {
    bool match;
    u8 slot;
    u32 value;  // literal byte or match length
};

// One block of at most 8192 plain bytes, either stored as is or coded by its
// tokens; a coded block that does not come out shorter is stored.
struct EmdBlock {
    std::vector<u8> plain;
    bool stored = false;
    std::vector<EmdToken> tokens;
};

struct EmdOptions {
    // Every n-th block (0, n, 2n, ...) stored as is, whatever it would code
    // to; 0 for none. Lets tests reach stored blocks inside real tables.
    u32 store_every = 0;
};

// The whole file for data, or an empty vector when the data cannot be held
// (more than 4 GB of compressed blocks, or no data at all).
std::vector<u8> emd_compress(const u8* data, size_t size, const EmdOptions& options = {});

// The file for blocks cut and parsed by the caller (the sample files reach
// every feature of the format this way). Every block but the last must hold
// 8192 bytes, and the tokens of each coded block must decode to its bytes.
bool emd_write_blocks(const std::vector<EmdBlock>& blocks, const EmdDistances& distances,
                      std::vector<u8>* file, std::string* error);

// Runs tokens into a block of size bytes as the decoder does, byte by byte,
// cutting a match at the block's end; false when a match reaches before the
// block's start or the tokens do not fill the block exactly.
bool emd_apply_tokens(const std::vector<EmdToken>& tokens, const EmdDistances& distances, u32 size,
                      std::vector<u8>* out);

// What a decoded file used, so that tests can tell a feature was reached.
struct EmdStats {
    u32 blocks = 0;
    u32 stored_blocks = 0;
    u32 coded_blocks = 0;
    u32 literals = 0;
    u32 matches = 0;
    u32 overlapping_matches = 0;  // longer than their distance
    u32 cut_matches = 0;          // reaching past the block's end
    u32 max_extra_bits = 0;       // of a match length
    u32 used_symbols = 0;         // symbols with a code
    u32 max_code_length = 0;
    bool header_runs = false;     // code lengths written with runs
    u32 last_block_size = 0;
};

// Decodes a whole file image by the format's rules, strictly: a reader that
// would run past a block or past the header, a code that is not complete, a
// distance beyond the bytes written are errors here. False and a reason on
// any fault.
bool emd_decode(const std::vector<u8>& file, std::vector<u8>* plain, std::string* error,
                EmdStats* stats = nullptr);

// Small files that between them use every feature of the format, for the
// reader's tests and as fuzzing seeds: name, file image and plain bytes.
struct EmdSample {
    std::string name;
    std::vector<u8> file;
    std::vector<u8> plain;  // what it decodes to
};
std::vector<EmdSample> emd_samples();
