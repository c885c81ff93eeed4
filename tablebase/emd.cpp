// Compressed tablebase files: reading and checking the header, the code
// lengths and Huffman table, the block index, and decoding one block. The
// file is untrusted: sizes are checked in 64 bits before anything is
// allocated, readers stop at the end of their data, matches stay in the block.
#include "tablebase/emd.h"

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char EMD_SIGNATURE[65] = "Compressed by DATACOMP v 1.0 (c) 1991--1998 Brevandolquist\r\n\0\0\0";
static_assert(sizeof EMD_SIGNATURE == 65);

constexpr u32 CRC_POLYNOMIAL = 0xEDB88320;

// The format's table XORs the polynomial in when the bit shifted out is 0:
// entry n is the common CRC-32 entry of 255 - n.
constexpr std::array<u32, 256> make_crc_table() {
    std::array<u32, 256> t{};
    for (u32 n = 0; n < 256; ++n) {
        u32 c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? c >> 1 : (c >> 1) ^ CRC_POLYNOMIAL;
        t[n] = c;
    }
    return t;
}
constexpr auto CRC_TABLE = make_crc_table();

constexpr u32 crc_of(const char* text, u32 len) {
    u32 crc = 0;
    for (u32 i = 0; i < len; ++i) crc = (crc >> 8) ^ CRC_TABLE[(crc ^ static_cast<u8>(text[i])) & 255];
    return crc;
}
static_assert(crc_of("abc", 3) == 0xCADBBEC2);

// A tree entry not yet filled while the table is built; never left in a
// finished table (every first-level and tree entry of a complete code is set).
constexpr i16 ENTRY_UNSET = 0x7fff;

// The two codes that carry the block code's lengths: 64 symbols each, an
// 8-bit first level.
constexpr int LENGTH_CODE_SYMBOLS = 64;
constexpr int LENGTH_CODE_BITS = 8;
constexpr int LENGTH_CODE_TABLE = (1 << LENGTH_CODE_BITS) + 2 * LENGTH_CODE_SYMBOLS;
// Up to this many lengths are stored directly, more through the two codes.
constexpr int DIRECT_LENGTHS_MAX = 128;
constexpr u32 MAX_CODE_LENGTH = 31;

u32 read_be32(const u8* p) {
    return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}

u32 load_byte(TbBitReader* r) {
    u32 b = r->next < r->size ? r->data[r->next] : 0;
    ++r->next;
    return b;
}

// The block decoder's inner steps, inlined there; the public forms wrap them.
inline u32 take_bits(TbBitReader* r, int k) {
    if (k == 0) return 0;
    u32 v = r->buffer >> (32 - k);
    r->buffer <<= k;
    r->count -= k;
    if (r->count <= 0) {
        u32 two = load_byte(r) << 8;
        two |= load_byte(r);
        r->buffer |= two << -r->count;
        r->count += 16;
    }
    return v;
}

inline u32 decode_symbol(TbBitReader* r, const i16* table, int bits) {
    i32 e = table[r->buffer >> (32 - bits)];
    if (e >= 0) {
        take_bits(r, e & 31);
        return static_cast<u32>(e >> 5);
    }
    take_bits(r, bits);
    for (;;) {
        e = table[-e + static_cast<i32>(take_bits(r, 1))];
        if (e >= 0) return static_cast<u32>(e);
    }
}

// Lengths stored directly: a flag bit (1: all zero), a 5-bit width, then
// lengths of that width, each 0 followed by a 4-bit count of further zeros.
i32 read_direct_lengths(TbBitReader* r, u8* lengths, i32 n) {
    if (tb_bits_take(r, 1) == 1) {
        std::memset(lengths, 0, static_cast<std::size_t>(n));
        return 0;
    }
    int width = static_cast<int>(tb_bits_take(r, 5));
    i32 got = 0;
    while (got < n) {
        u32 v = tb_bits_take_wide(r, width);
        lengths[got++] = static_cast<u8>(v > 255 ? 255 : v);
        if (v == 0) {
            i32 run = static_cast<i32>(tb_bits_take(r, 4));
            if (run > n - got) return TB_EMD_BAD_CODE_LENGTHS;
            std::memset(lengths + got, 0, static_cast<std::size_t>(run));
            got += run;
        }
        if (tb_bits_overrun(r)) return TB_EMD_BAD_CODE_LENGTHS;
    }
    return 0;
}

}  // namespace

u32 tb_crc32_update(const u8* buf, u32 len, u32 crc) {
    for (u32 i = 0; i < len; ++i) crc = (crc >> 8) ^ CRC_TABLE[(crc ^ buf[i]) & 255];
    return crc;
}

void tb_bits_start(TbBitReader* r, const u8* data, u64 size) {
    r->data = data;
    r->size = size;
    r->next = 0;
    r->buffer = 0;
    for (int i = 0; i < 4; ++i) r->buffer = r->buffer << 8 | load_byte(r);
    r->count = 16;
}

u32 tb_bits_take(TbBitReader* r, int k) { return take_bits(r, k); }

u32 tb_bits_take_wide(TbBitReader* r, int k) {
    if (k <= 16) return tb_bits_take(r, k);
    u32 high = tb_bits_take(r, k - 16);
    return high << 16 | tb_bits_take(r, 16);
}

bool tb_bits_overrun(const TbBitReader* r) {
    // Bits loaded minus bits still held is what was taken.
    u64 taken = 8 * r->next - static_cast<u64>(16 + r->count);
    return taken > 8 * r->size;
}

i32 tb_huffman_build_table(i16* table, const u8* lengths, i32 n, i32 bits) {
    // Tree entries are negated table positions: they must fit an i16.
    if (n < 0 || n > TB_EMD_SYMBOLS || bits < 1 || bits > 14) return TB_EMD_BAD_CODE;
    const i32 first = 1 << bits;
    const i32 size = first + 2 * n;
    u32 count[MAX_CODE_LENGTH + 1] = {};
    i32 present = 0;
    i32 single = 0;
    for (i32 s = 0; s < n; ++s) {
        if (lengths[s] > MAX_CODE_LENGTH) return TB_EMD_BAD_CODE;
        if (lengths[s] != 0) {
            ++count[lengths[s]];
            ++present;
            single = s;
        }
    }
    // No symbol: symbol 0 for every lookup; one symbol: that one. Neither
    // takes a bit.
    if (present == 0) {
        std::memset(table, 0, sizeof(i16) * static_cast<std::size_t>(size));
        return 0;
    }
    if (present == 1) {
        if (lengths[single] != 1) return TB_EMD_BAD_CODE;
        for (i32 i = 0; i < size; ++i) table[i] = static_cast<i16>(single * 32);
        return 0;
    }
    // Complete: pairing the codes from the longest up ends in exactly two.
    u64 x = count[MAX_CODE_LENGTH];
    if (x & 1) return TB_EMD_BAD_CODE;
    for (u32 len = MAX_CODE_LENGTH - 1; len >= 1; --len) {
        x = x / 2 + count[len];
        if (x & 1) return TB_EMD_BAD_CODE;
    }
    if (x != 2) return TB_EMD_BAD_CODE;

    u32 next_code[MAX_CODE_LENGTH + 1] = {};
    u32 code = 0;
    for (u32 len = 1; len <= MAX_CODE_LENGTH; ++len) {
        code = (code + count[len - 1]) << 1;
        next_code[len] = code;
    }
    for (i32 i = 0; i < size; ++i) table[i] = ENTRY_UNSET;
    i32 free_pair = first;
    for (u32 len = 1; len <= MAX_CODE_LENGTH; ++len) {
        for (i32 s = 0; s < n; ++s) {
            if (lengths[s] != len) continue;
            u32 c = next_code[len]++;
            if (len <= static_cast<u32>(bits)) {
                u32 shift = static_cast<u32>(bits) - len;
                for (u32 i = c << shift; i < (c + 1) << shift; ++i)
                    table[i] = static_cast<i16>(s * 32 + static_cast<i32>(len));
                continue;
            }
            i16* slot = &table[c >> (len - static_cast<u32>(bits))];
            for (i32 i = static_cast<i32>(len) - bits - 1; i >= 0; --i) {
                if (*slot == ENTRY_UNSET) {
                    if (free_pair + 2 > size) return TB_EMD_BAD_CODE;
                    table[free_pair] = table[free_pair + 1] = ENTRY_UNSET;
                    *slot = static_cast<i16>(-free_pair);
                    free_pair += 2;
                } else if (*slot >= 0) {
                    return TB_EMD_BAD_CODE;
                }
                slot = &table[-*slot + static_cast<i32>((c >> i) & 1)];
            }
            if (*slot != ENTRY_UNSET) return TB_EMD_BAD_CODE;
            *slot = static_cast<i16>(s);
        }
    }
    for (i32 i = 0; i < free_pair; ++i)
        if (table[i] == ENTRY_UNSET) return TB_EMD_BAD_CODE;
    return 0;
}

u32 tb_huffman_decode(TbBitReader* r, const i16* table, int bits) { return decode_symbol(r, table, bits); }

i32 tb_decode_code_lengths(TbBitReader* r, u8* lengths, i32 n) {
    if (n < 0 || n > TB_EMD_SYMBOLS) return TB_EMD_BAD_CODE_LENGTHS;
    if (n <= DIRECT_LENGTHS_MAX) return read_direct_lengths(r, lengths, n);
    if (tb_bits_take(r, 1) == 1) {
        std::memset(lengths, 0, static_cast<std::size_t>(n));
        return 0;
    }
    // Code A gives a length (symbols 0-31) or a repeated length (32-63);
    // code B the repeat count.
    u8 meta[DIRECT_LENGTHS_MAX];
    i16 code_a[LENGTH_CODE_TABLE];
    i16 code_b[LENGTH_CODE_TABLE];
    if (read_direct_lengths(r, meta, DIRECT_LENGTHS_MAX) != 0 ||
        tb_huffman_build_table(code_a, meta, LENGTH_CODE_SYMBOLS, LENGTH_CODE_BITS) != 0 ||
        tb_huffman_build_table(code_b, meta + LENGTH_CODE_SYMBOLS, LENGTH_CODE_SYMBOLS, LENGTH_CODE_BITS) !=
            0)
        return TB_EMD_BAD_CODE_LENGTHS;
    i32 got = 0;
    while (got < n) {
        u32 a = tb_huffman_decode(r, code_a, LENGTH_CODE_BITS);
        if (a < 32) {
            lengths[got++] = static_cast<u8>(a);
        } else {
            u32 b = tb_huffman_decode(r, code_b, LENGTH_CODE_BITS);
            u64 repeat = b;
            if (b >= 32) repeat = 31 + (u64{1} << (b - 32)) + tb_bits_take_wide(r, static_cast<int>(b - 32));
            repeat += 2;
            if (repeat > static_cast<u64>(n - got)) return TB_EMD_BAD_CODE_LENGTHS;
            std::memset(lengths + got, static_cast<int>(a - 32), static_cast<std::size_t>(repeat));
            got += static_cast<i32>(repeat);
        }
        if (tb_bits_overrun(r)) return TB_EMD_BAD_CODE_LENGTHS;
    }
    return 0;
}

const char* tb_emd_failure_line(i32 code) {
    switch (code) {
        case TB_EMD_SHORT_HEADER:
        case TB_EMD_BAD_SIGNATURE:
            return "read error";
        case TB_EMD_NO_HEADER_MEMORY:
        case TB_EMD_SHORT_FILE:
        case TB_EMD_NO_WORK_MEMORY:
        case TB_EMD_NO_INFO_MEMORY:
            return "out of memory";
        default:
            return "file broken";
    }
}

void tb_emd_free(TbDecodeInfo* info) { std::free(info); }

namespace {

// The parts of the header after the fixed 80 bytes, once the whole header is
// in memory and its CRC holds: sizes, distances, code lengths, the block index.
i32 parse_header_body(const u8* header, u32 h, u64 file_size, TbDecodeInfo** out) {
    const u32 bits = header[70];
    const u64 blocks = read_be32(header + 72);
    const u64 block_size = u64{1} << bits;
    // The size fields and the code lengths must lie inside the header, before its CRC.
    const u64 sizes_at = TB_EMD_FIXED_BYTES + 8 * blocks;
    const u64 lengths_at = sizes_at + ((blocks + 1 + TB_EMD_DISTANCES) * bits + 7) / 8;
    if (lengths_at > h - 4) return TB_EMD_BAD_CODE_LENGTHS;

    u32* sizes = static_cast<u32*>(std::malloc(sizeof(u32) * (blocks + 1)));
    if (sizes == nullptr) return TB_EMD_NO_WORK_MEMORY;
    // Blocks larger than a chunk get no index: registration refuses their files.
    const bool indexed = block_size <= TB_CHUNK_SIZE;
    const u64 groups = indexed ? blocks / TB_EMD_BLOCK_GROUP + 1 : 0;
    const u64 deltas = indexed ? blocks + 1 : 0;
    std::size_t bytes = sizeof(TbDecodeInfo) + sizeof(u64) * groups + sizeof(u16) * deltas;
    TbDecodeInfo* info = static_cast<TbDecodeInfo*>(std::malloc(bytes));
    if (info == nullptr) {
        std::free(sizes);
        return TB_EMD_NO_INFO_MEMORY;
    }

    TbBitReader r;
    tb_bits_start(&r, header + sizes_at, lengths_at - sizes_at);
    for (u64 i = 0; i <= blocks; ++i) {
        u32 v = tb_bits_take(&r, static_cast<int>(bits));
        sizes[i] = v == 0 ? static_cast<u32>(block_size) : v;
    }
    for (int d = 0; d < TB_EMD_DISTANCES; ++d) info->distance[d] = tb_bits_take(&r, static_cast<int>(bits));

    u8 lengths[TB_EMD_SYMBOLS];
    tb_bits_start(&r, header + lengths_at, h - 4 - lengths_at);
    i32 failure = 0;
    if (tb_decode_code_lengths(&r, lengths, TB_EMD_SYMBOLS) != 0 || tb_bits_overrun(&r))
        failure = TB_EMD_BAD_CODE_LENGTHS;
    else if (tb_huffman_build_table(info->decode_table, lengths, TB_EMD_SYMBOLS, TB_EMD_LOOKUP_BITS) != 0)
        failure = TB_EMD_BAD_CODE;

    // The blocks follow the header one after another and end inside the file.
    u64 end = h;
    for (u64 i = 0; i < blocks; ++i) end += sizes[i];
    if (failure == 0 && end > file_size) failure = TB_EMD_SHORT_FILE;
    if (failure != 0) {
        std::free(sizes);
        std::free(info);
        return failure;
    }

    info->block_size = static_cast<u32>(block_size);
    info->last_block_size = sizes[blocks];
    info->block_count = static_cast<u32>(blocks);
    info->block_base = nullptr;
    info->block_delta = nullptr;
    if (indexed) {
        info->block_base = reinterpret_cast<u64*>(info + 1);
        info->block_delta = reinterpret_cast<u16*>(info->block_base + groups);
        u64 start = h;
        for (u64 i = 0; i <= blocks; ++i) {
            if (i % TB_EMD_BLOCK_GROUP == 0) info->block_base[i / TB_EMD_BLOCK_GROUP] = start;
            info->block_delta[i] = static_cast<u16>(start - info->block_base[i / TB_EMD_BLOCK_GROUP]);
            if (i < blocks) start += sizes[i];
        }
    }
    std::free(sizes);
    *out = info;
    return 0;
}

}  // namespace

i32 tb_emd_read_header(std::FILE* f, u64 file_size, TbDecodeInfo** out) {
    *out = nullptr;
    u8 fixed[TB_EMD_FIXED_BYTES];
    if (std::fread(fixed, 1, sizeof fixed, f) != sizeof fixed) return TB_EMD_SHORT_HEADER;
    if (std::memcmp(fixed, EMD_SIGNATURE, 64) != 0) return TB_EMD_BAD_SIGNATURE;
    const u32 h = read_be32(fixed + 64);
    if (h < TB_EMD_FIXED_BYTES + 4 || fixed[70] > 16) return TB_EMD_BAD_SIZES;
    if (fixed[71] != TB_EMD_DISTANCES) return TB_EMD_BAD_DISTANCE_COUNT;
    if (read_be32(fixed + 76) != TB_EMD_FORMAT_WORD) return TB_EMD_BAD_FORMAT;
    // A header longer than the file cannot be read whole: refused before
    // its length is allocated.
    if (h > file_size) return TB_EMD_SHORT_FILE;
    u8* header = static_cast<u8*>(std::malloc(h));
    if (header == nullptr) return TB_EMD_NO_HEADER_MEMORY;
    std::memcpy(header, fixed, sizeof fixed);
    i32 result = 0;
    if (std::fread(header + TB_EMD_FIXED_BYTES, 1, h - TB_EMD_FIXED_BYTES, f) != h - TB_EMD_FIXED_BYTES)
        result = TB_EMD_SHORT_FILE;
    else if (tb_crc32_update(header, h - 4, 0) != read_be32(header + h - 4))
        result = TB_EMD_BAD_CRC;
    else
        result = parse_header_body(header, h, file_size, out);
    std::free(header);
    return result;
}

u64 tb_emd_block_start(const TbDecodeInfo* info, u32 block) {
    return info->block_base[block / TB_EMD_BLOCK_GROUP] + info->block_delta[block];
}

u32 tb_emd_plain_size(const TbDecodeInfo* info, u32 block) {
    return block + 1 == info->block_count ? info->last_block_size : info->block_size;
}

u64 tb_emd_plain_bytes(const TbDecodeInfo* info) {
    if (info->block_count == 0) return 0;
    return u64{info->block_count - 1} * info->block_size + info->last_block_size;
}

i32 tb_emd_decode_block(const TbDecodeInfo* info, TbDecodeBlock* work, u32 in_size, u8* out, u32 plain_size) {
    if (in_size > TB_CHUNK_SIZE || plain_size > TB_CHUNK_SIZE) return 0;
    if (in_size == plain_size) {
        std::memcpy(out, work->input, plain_size);
        return 1;
    }
    // A reader of its own: the bytes written cannot alias it, so it stays in registers.
    TbBitReader reader;
    TbBitReader* r = &reader;
    tb_bits_start(r, work->input, in_size);
    u32 written = 0;
    while (written < plain_size) {
        u32 s = decode_symbol(r, info->decode_table, TB_EMD_LOOKUP_BITS);
        if (s < 256) {
            out[written++] = static_cast<u8>(s);
        } else {
            if (s >= TB_EMD_SYMBOLS) return 0;
            u32 slot = (s - 256) >> 5;
            u32 c = (s - 256) & 31;
            u32 length = c + 1;
            if (c >= 15) {
                int k = static_cast<int>(c) - 14;
                u32 extra = k == 17 ? take_bits(r, 16) << 1 | take_bits(r, 1) : take_bits(r, k);
                length = 14 + (u32{1} << k) + extra;
            }
            u32 distance = info->distance[slot];
            if (distance == 0 || distance > written) return 0;
            if (length > plain_size - written) length = plain_size - written;
            // As if byte by byte: an overlapping copy repeats the bytes just
            // written (distance 1 repeats one byte).
            u8* to = out + written;
            const u8* from = to - distance;
            if (distance >= length)
                std::memcpy(to, from, length);
            else if (distance == 1)
                std::memset(to, *from, length);
            else
                for (u32 i = 0; i < length; ++i) to[i] = from[i];
            written += length;
        }
        if (tb_bits_overrun(r)) return 0;
    }
    return 1;
}
