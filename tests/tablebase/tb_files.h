// Test tablebase files: plain files of known bytes, and a small compressor of
// our own for the compressed format, written apart from the engine's reader
// (its own CRC, canonical code and bit writer), whose pieces tests can damage.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "board/base.h"

// A byte of a synthetic file: a hash of its index.
u8 tbt_hash_byte(u64 index);
std::vector<u8> tbt_hash_bytes(u64 count);

void tbt_write_file(const std::string& path, const std::vector<u8>& bytes);
std::vector<u8> tbt_read_file(const std::string& path);

// MSB-first bit writer, as the format reads.
struct TbtBitWriter {
    std::vector<u8> bytes;
    int used = 8;  // bits used in the last byte
    void put(u64 value, int bits);
};

// Block symbols: 0-255 literals, 256 + slot * 32 + length code for matches.
struct TbtToken {
    u32 symbol;
    u32 extra = 0;  // extra length bits
    int extra_bits = 0;
};

// Everything a compressed file is made of; tbt_assemble lays it out.
struct TbtEmdParts {
    u32 block_bits = 13;
    std::array<u32, 24> distances{};
    std::array<u8, 1024> lengths{};
    std::vector<std::vector<u8>> blocks;  // compressed bytes of each block
    u32 last_plain_size = 8192;
};

// A compressed file and where its parts lie.
struct TbtEmdFile {
    std::vector<u8> bytes;
    u32 header_length = 0;
    u64 sizes_at = 0;         // the size fields' bit stream
    u64 lengths_at = 0;       // the code lengths' bit stream
    std::vector<u64> starts;  // start of each block, and the end of the last
};

// The file format's CRC-32, computed bit by bit: the common reflected CRC
// started at 0 over the complement of every byte, not inverted at the end.
u32 tbt_crc32(const u8* bytes, std::size_t n);

// Canonical code of each symbol with these lengths (0 absent).
std::vector<u32> tbt_canonical_codes(const u8* lengths, int n);
// Huffman lengths (at most 31) for these frequencies; one symbol gets 1.
std::vector<u8> tbt_huffman_lengths(const std::vector<u64>& freq);
// The 1024 code lengths in the format's stream: the two length codes A and B
// with every symbol 6 bits long, runs of equal lengths through B.
void tbt_write_code_lengths(TbtBitWriter& w, const std::array<u8, 1024>& lengths);
// Encodes tokens with the block code of these lengths.
std::vector<u8> tbt_encode_tokens(const std::array<u8, 1024>& lengths, const std::vector<TbtToken>& tokens);
// The token of a match of length (1..262157) from distance slot.
TbtToken tbt_match(u32 slot, u32 length);

TbtEmdFile tbt_assemble(const TbtEmdParts& parts);
// Recomputes the header's CRC after a field was changed.
void tbt_fix_crc(TbtEmdFile& file);

// Compresses plain bytes in 8192-byte blocks with greedy matches over a fixed
// set of distances; blocks that do not shrink are stored as they are.
TbtEmdParts tbt_compress_parts(const std::vector<u8>& plain);
TbtEmdFile tbt_compress(const std::vector<u8>& plain);
