// Compressed tablebase files: the header and its checks, the CRC, the
// canonical Huffman code with its decode table, and the decoding of one block.
// Every length and offset comes from an untrusted file and is checked here.
#pragma once

#include <cstdio>

#include "board/base.h"

// Plain bytes of one block, and of one cache chunk.
inline constexpr u32 TB_CHUNK_SIZE = 8192;
inline constexpr int TB_EMD_DISTANCES = 24;
inline constexpr int TB_EMD_SYMBOLS = 1024;
// First-level bits of the block code's table; longer codes walk a tree behind it.
inline constexpr int TB_EMD_LOOKUP_BITS = 13;
// A complete code of n symbols needs at most 2n - 2 tree entries.
inline constexpr int TB_EMD_TABLE_SIZE = (1 << TB_EMD_LOOKUP_BITS) + 2 * TB_EMD_SYMBOLS;
inline constexpr u32 TB_EMD_FIXED_BYTES = 80;
inline constexpr u32 TB_EMD_FORMAT_WORD = 0x004001F5;
// Blocks per block_base entry: seven blocks of at most 8192 bytes stay below
// 65536 bytes from the group's start, so the 16-bit deltas always fit.
inline constexpr u32 TB_EMD_BLOCK_GROUP = 8;

// Why a header was refused: the code the fatal message prints.
inline constexpr i32 TB_EMD_SHORT_HEADER = 181506;        // "read error"
inline constexpr i32 TB_EMD_BAD_SIGNATURE = 182274;       // "read error"
inline constexpr i32 TB_EMD_BAD_SIZES = 184582;           // "file broken": H < 84 or B > 16
inline constexpr i32 TB_EMD_BAD_DISTANCE_COUNT = 185350;  // "file broken"
inline constexpr i32 TB_EMD_BAD_FORMAT = 186630;          // "file broken"
inline constexpr i32 TB_EMD_NO_HEADER_MEMORY = 187397;    // "out of memory"
// The file is shorter than its header, or than the blocks the header lists.
inline constexpr i32 TB_EMD_SHORT_FILE = 188677;      // "out of memory"
inline constexpr i32 TB_EMD_BAD_CRC = 190214;         // "file broken"
inline constexpr i32 TB_EMD_NO_WORK_MEMORY = 193797;  // "out of memory"
inline constexpr i32 TB_EMD_NO_INFO_MEMORY = 195845;  // "out of memory"
// Block sizes or code lengths that do not fit the header, or are malformed.
inline constexpr i32 TB_EMD_BAD_CODE_LENGTHS = 208902;  // "file broken"
inline constexpr i32 TB_EMD_BAD_CODE = 210694;          // "file broken"

// What registration keeps of one compressed extent. Allocated as one block
// with block_base and block_delta behind it; freed with tb_emd_free.
struct TbDecodeInfo {
    i16 decode_table[TB_EMD_TABLE_SIZE];
    u32 distance[TB_EMD_DISTANCES];  // bytes back; 0 is never valid
    // start(8j) for j = 0..N/8 (the entry of group N/8 serves start(N));
    // null when the blocks are larger than a chunk (such files are refused).
    u64* block_base;
    u16* block_delta;  // start(i) - block_base[i / 8], i = 0..N
    u32 block_size;
    u32 last_block_size;
    u32 block_count;
};

// Most significant bit first. Loads run ahead of the bits taken and read
// zeros past the end of the data; taking a bit beyond it marks an overrun.
struct TbBitReader {
    const u8* data;
    u64 size;
    u64 next;    // next byte to load
    u32 buffer;  // bit 31 is the next bit
    i32 count;   // valid bits in buffer minus 16
};

// The decoder's work area: room for one compressed block.
struct TbDecodeBlock {
    u8 input[TB_CHUNK_SIZE];
};

// The file format's CRC-32 over len bytes, continued from crc (0 to begin).
u32 tb_crc32_update(const u8* buf, u32 len, u32 crc);

void tb_bits_start(TbBitReader* r, const u8* data, u64 size);
// k = 0..16 bits; k up to 32 through tb_bits_take_wide.
u32 tb_bits_take(TbBitReader* r, int k);
u32 tb_bits_take_wide(TbBitReader* r, int k);
// More bits taken than the data holds.
bool tb_bits_overrun(const TbBitReader* r);

// n code lengths (n <= 1024) into lengths; 0 or TB_EMD_BAD_CODE_LENGTHS.
// A length too large for a code is kept as 255 for the table build to refuse.
i32 tb_decode_code_lengths(TbBitReader* r, u8* lengths, i32 n);
// The decode table of the canonical code with these lengths: 2^bits first
// level entries (symbol x 32 + bits to take, or -k for a tree pair at k),
// then 2n tree entries; bits at most 14. 0 or TB_EMD_BAD_CODE (lengths of 32 or more, a code
// that is not complete, a single symbol whose length is not 1).
i32 tb_huffman_build_table(i16* table, const u8* lengths, i32 n, i32 bits);
// The next symbol of a code built with that many first-level bits.
u32 tb_huffman_decode(TbBitReader* r, const i16* table, int bits);

// Reads and checks the header of a compressed file of file_size bytes from
// the stream's current position (its start). 0 with *out set, else a failure
// code above with nothing held.
i32 tb_emd_read_header(std::FILE* f, u64 file_size, TbDecodeInfo** out);
// The standard-output line of a failure code: "read error", "file broken" or
// "out of memory".
const char* tb_emd_failure_line(i32 code);
void tb_emd_free(TbDecodeInfo* info);

// Offset of block i (0..N) in the file; start(N) is the end of the last block.
u64 tb_emd_block_start(const TbDecodeInfo* info, u32 block);
// Plain bytes of a block: the block size, or the last block's own.
u32 tb_emd_plain_size(const TbDecodeInfo* info, u32 block);
// Plain bytes of the whole file.
u64 tb_emd_plain_bytes(const TbDecodeInfo* info);
// Decodes in_size compressed bytes of work->input into plain_size bytes at
// out (a block whose sizes are equal is copied). 0 when the stream breaks the
// format: a match reaching before the block, a symbol past the end of the
// compressed bytes.
i32 tb_emd_decode_block(const TbDecodeInfo* info, TbDecodeBlock* work, u32 in_size, u8* out, u32 plain_size);
