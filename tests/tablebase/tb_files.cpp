// The test compressor and file helpers; see tb_files.h.
#include "tests/tablebase/tb_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <queue>

namespace {

// Each assembled header begins with the first 64 bytes of this constant; the array's last byte
// only ends the literal and is never copied.
constexpr char SIGNATURE[65] = "Compressed by DATACOMP v 1.0 (c) 1991--1998 Brevandolquist\r\n\0\0\0";
// Plain bytes per block: tbt_compress_parts cuts its input at this size, so 20000 bytes give three
// blocks, the last one 3616 bytes long.
constexpr u32 BLOCK = 8192;
// Match distances of the test files: short repeats and the strides of
// tablebase-like data.
constexpr std::array<u32, 24> DISTANCES = {1,  2,  3,  4,  5,  6,   7,   8,   9,    10,   12,   16,
                                           24, 32, 48, 64, 96, 128, 256, 512, 1024, 2048, 4096, 6000};
// tokenise codes any repeat shorter than this as single literals.
constexpr u32 MIN_MATCH = 3;

// Stores x big-endian in four bytes starting at `at`; the vector must already reach at + 4, as it
// is never grown.
void put_be32(std::vector<u8>& v, std::size_t at, u32 x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<u8>(x >> (24 - 8 * i));
}

// Index of the highest set bit: 1 gives 0 and 40 gives 5. Zero also gives 0.
int floor_log2(u64 x) {
    int k = 0;
    while (x >>= 1) ++k;
    return k;
}

// Greedy tokens of one block.
std::vector<TbtToken> tokenise(const u8* block, u32 n) {
    std::vector<TbtToken> tokens;
    u32 p = 0;
    // Each position tries every distance no further back than p and keeps the longest run; only a
    // strictly longer run replaces the best, so on a tie the earlier slot stays. A run may overlap
    // the bytes it copies: for 16 equal bytes, the first is a literal and the other 15 are one
    // match at distance 1. Runs stop at the block's end and never reach before its start.
    while (p < n) {
        u32 best = 0, best_slot = 0;
        for (u32 slot = 0; slot < DISTANCES.size(); ++slot) {
            u32 d = DISTANCES[slot];
            if (d > p) continue;
            u32 len = 0;
            while (p + len < n && block[p + len] == block[p + len - d]) ++len;
            if (len > best) best = len, best_slot = slot;
        }
        if (best >= MIN_MATCH) {
            tokens.push_back(tbt_match(best_slot, best));
            p += best;
        } else {
            // A literal sets only the symbol, which is the byte value, 0 to 255.
            tokens.push_back({block[p]});
            ++p;
        }
    }
    return tokens;
}

}  // namespace

u8 tbt_hash_byte(u64 index) {
    // Adds a constant, then applies two xor-shift-multiply rounds, and keeps only the low 8 bits.
    u64 z = index + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<u8>(z ^ (z >> 31));
}

std::vector<u8> tbt_hash_bytes(u64 count) {
    std::vector<u8> v(count);
    for (u64 i = 0; i < count; ++i) v[i] = tbt_hash_byte(i);
    return v;
}

void tbt_write_file(const std::string& path, const std::vector<u8>& bytes) {
    // Truncates any existing file, so the file ends up holding exactly these bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<u8> tbt_read_file(const std::string& path) {
    // A file that cannot be opened reads as an empty vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}

void TbtBitWriter::put(u64 value, int bits) {
    // Writes bits most significant first, filling each byte from its top bit. A zero byte is
    // appended whenever used reaches 8, so an empty writer must have used at 8. For example,
    // put(5, 3) on a new writer gives the byte 0xA0 with used at 3.
    for (int i = bits - 1; i >= 0; --i) {
        if (used == 8) {
            bytes.push_back(0);
            used = 0;
        }
        if ((value >> i) & 1) bytes.back() |= static_cast<u8>(0x80 >> used);
        ++used;
    }
}

u32 tbt_crc32(const u8* bytes, std::size_t n) {
    u32 crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        // Each byte is complemented before it is folded in. The CRC uses the reflected polynomial,
        // starts from zero and gets no final inversion.
        crc ^= static_cast<u8>(~bytes[i]);
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

std::vector<u32> tbt_canonical_codes(const u8* lengths, int n) {
    std::vector<u32> codes(n, 0);
    u32 code = 0;
    // Codes of each length are handed out in symbol order, then shifted left for the next length.
    // With lengths {2, 1, 2}, symbol 1 gets 0, and symbols 0 and 2 get 10 and 11. Symbols of
    // length 0 or above 31 keep code 0.
    for (int len = 1; len <= 31; ++len) {
        for (int s = 0; s < n; ++s)
            if (lengths[s] == len) codes[s] = code++;
        code <<= 1;
    }
    return codes;
}

// Unused symbols get length 0, and a lone used symbol gets length 1 so it still has a bit to
// write. If the tree grows deeper than 31, every nonzero weight becomes f/2 + 1 and the tree is
// built again; 7 becomes 4, while 1 stays 1.
std::vector<u8> tbt_huffman_lengths(const std::vector<u64>& freq_in) {
    std::vector<u64> freq = freq_in;
    for (;;) {
        std::vector<u8> lengths(freq.size(), 0);
        struct Node {
            u64 weight;
            int left, right;  // -1 for a leaf
            int symbol;
        };
        std::vector<Node> nodes;
        using Item = std::pair<u64, int>;
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
        for (std::size_t s = 0; s < freq.size(); ++s)
            if (freq[s] != 0) {
                nodes.push_back({freq[s], -1, -1, static_cast<int>(s)});
                queue.push({freq[s], static_cast<int>(nodes.size() - 1)});
            }
        if (nodes.empty()) return lengths;
        if (nodes.size() == 1) {
            lengths[nodes[0].symbol] = 1;
            return lengths;
        }
        while (queue.size() > 1) {
            Item a = queue.top();
            queue.pop();
            Item b = queue.top();
            queue.pop();
            nodes.push_back({a.first + b.first, a.second, b.second, -1});
            queue.push({a.first + b.first, static_cast<int>(nodes.size() - 1)});
        }
        int deepest = 0;
        // The one item left in the queue is the root, and the walk gives each leaf its depth.
        std::vector<std::pair<int, int>> stack = {{queue.top().second, 0}};
        while (!stack.empty()) {
            auto [i, depth] = stack.back();
            stack.pop_back();
            if (nodes[i].left < 0) {
                lengths[nodes[i].symbol] = static_cast<u8>(std::min(depth, 255));
                deepest = std::max(deepest, depth);
            } else {
                stack.push_back({nodes[i].left, depth + 1});
                stack.push_back({nodes[i].right, depth + 1});
            }
        }
        if (deepest <= 31) return lengths;
        // Too deep: flatten the frequencies and build again.
        for (u64& f : freq)
            if (f != 0) f = f / 2 + 1;
    }
}

void tbt_write_code_lengths(TbtBitWriter& w, const std::array<u8, 1024>& lengths) {
    w.put(0, 1);  // not all zero
    // The 128 lengths of codes A and B, stored directly: 6 for every symbol.
    w.put(0, 1);
    w.put(5, 5);
    for (int i = 0; i < 128; ++i) w.put(6, 5);
    const std::array<u8, 64> six = [] {
        std::array<u8, 64> a{};
        a.fill(6);
        return a;
    }();
    // Since all 64 lengths are equal, code[s] is simply s. Symbols 0 to 31 are one length each,
    // and 32 + L starts a run of length L followed by a count of run - 2. A count below 32 is a
    // single symbol; otherwise it is symbol 32 + m plus m extra bits. For a run of 100, the count
    // is 98, 67 is above 31, m is 6 and the extra bits hold 3.
    std::vector<u32> code = tbt_canonical_codes(six.data(), 64);
    for (std::size_t i = 0; i < lengths.size();) {
        std::size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
        if (run < 2) {
            w.put(code[lengths[i]], 6);
            i += 1;
            continue;
        }
        w.put(code[32 + lengths[i]], 6);
        u64 count = run - 2;
        if (count < 32) {
            w.put(code[count], 6);
        } else {
            int m = floor_log2(count - 31);
            w.put(code[32 + m], 6);
            w.put(count - 31 - (u64{1} << m), m);
        }
        i += run;
    }
}

TbtToken tbt_match(u32 slot, u32 length) {
    // Each distance slot owns 32 symbols starting at 256 + 32 * slot, so slot 23 ends at symbol
    // 1023. Lengths up to 15 map straight to base + length - 1. A longer length uses base + 14 + k
    // with k extra bits: length 40 gives 26, so k = 4 and the extra bits hold 10.
    u32 base = 256 + slot * 32;
    if (length <= 15) return {base + length - 1};
    int k = floor_log2(length - 14);
    return {base + 14 + static_cast<u32>(k), length - 14 - (1u << k), k};
}

std::vector<u8> tbt_encode_tokens(const std::array<u8, 1024>& lengths, const std::vector<TbtToken>& tokens) {
    std::vector<u32> codes = tbt_canonical_codes(lengths.data(), 1024);
    TbtBitWriter w;
    for (const TbtToken& t : tokens) {
        w.put(codes[t.symbol], lengths[t.symbol]);
        if (t.extra_bits == 17) {
            w.put(t.extra >> 1, 16);
            w.put(t.extra & 1, 1);
        } else {
            w.put(t.extra, t.extra_bits);
        }
    }
    return w.bytes;
}

TbtEmdFile tbt_assemble(const TbtEmdParts& parts) {
    const u32 n = static_cast<u32>(parts.blocks.size());
    const u32 full = 1u << parts.block_bits;
    const u32 field_mask = full - 1;
    TbtBitWriter sizes;
    // Sizes are masked to block_bits, so a block exactly 1 << block_bits long is written as 0.
    for (const auto& b : parts.blocks) sizes.put(static_cast<u32>(b.size()) & field_mask, parts.block_bits);
    sizes.put(parts.last_plain_size & field_mask, parts.block_bits);
    for (u32 d : parts.distances) sizes.put(d, parts.block_bits);
    TbtBitWriter code;
    tbt_write_code_lengths(code, parts.lengths);

    TbtEmdFile f;
    // The header holds an 80-byte fixed part, 8 bytes per block left at zero, the bit-packed table
    // of block sizes, last plain size and distances, the code lengths, and a 4-byte CRC. Three
    // blocks put the sizes at 104.
    f.sizes_at = 80 + 8ull * n;
    f.lengths_at = f.sizes_at + sizes.bytes.size();
    f.header_length = static_cast<u32>(f.lengths_at + code.bytes.size() + 4);
    f.bytes.assign(f.header_length, 0);
    std::memcpy(f.bytes.data(), SIGNATURE, 64);
    put_be32(f.bytes, 64, f.header_length);
    f.bytes[70] = static_cast<u8>(parts.block_bits);
    f.bytes[71] = 24;
    put_be32(f.bytes, 72, n);
    put_be32(f.bytes, 76, 0x004001F5);
    std::copy(sizes.bytes.begin(), sizes.bytes.end(), f.bytes.begin() + static_cast<long>(f.sizes_at));
    std::copy(code.bytes.begin(), code.bytes.end(), f.bytes.begin() + static_cast<long>(f.lengths_at));
    tbt_fix_crc(f);
    for (const auto& b : parts.blocks) {
        // starts holds each block's offset plus one final end offset, so block b spans starts[b]
        // to starts[b + 1].
        f.starts.push_back(f.bytes.size());
        f.bytes.insert(f.bytes.end(), b.begin(), b.end());
    }
    f.starts.push_back(f.bytes.size());
    return f;
}

void tbt_fix_crc(TbtEmdFile& file) {
    // Must be called again after any header byte changes. It covers everything before the last
    // four header bytes.
    const u32 h = file.header_length;
    put_be32(file.bytes, h - 4, tbt_crc32(file.bytes.data(), h - 4));
}

TbtEmdParts tbt_compress_parts(const std::vector<u8>& plain) {
    TbtEmdParts parts;
    parts.distances = DISTANCES;
    // All blocks share one Huffman code, so symbol counts are gathered over every block before any
    // block is coded. Empty input yields no blocks and all-zero lengths.
    const u32 n = static_cast<u32>((plain.size() + BLOCK - 1) / BLOCK);
    std::vector<std::vector<TbtToken>> tokens(n);
    std::vector<u64> freq(1024, 0);
    for (u32 b = 0; b < n; ++b) {
        u32 size = static_cast<u32>(std::min<u64>(BLOCK, plain.size() - u64{b} * BLOCK));
        tokens[b] = tokenise(plain.data() + u64{b} * BLOCK, size);
        for (const TbtToken& t : tokens[b]) ++freq[t.symbol];
    }
    std::vector<u8> lengths = tbt_huffman_lengths(freq);
    std::copy(lengths.begin(), lengths.end(), parts.lengths.begin());
    for (u32 b = 0; b < n; ++b) {
        u32 size = static_cast<u32>(std::min<u64>(BLOCK, plain.size() - u64{b} * BLOCK));
        std::vector<u8> coded = tbt_encode_tokens(parts.lengths, tokens[b]);
        // A coded block needs a byte; a block that does not shrink is stored.
        if (coded.empty()) coded.push_back(0);
        // A block whose code is at least its plain size, such as one of hash bytes with few
        // matches, is stored as its plain bytes.
        if (coded.size() >= size)
            coded.assign(plain.begin() + u64{b} * BLOCK, plain.begin() + u64{b} * BLOCK + size);
        parts.blocks.push_back(coded);
        parts.last_plain_size = size;
    }
    return parts;
}

TbtEmdFile tbt_compress(const std::vector<u8>& plain) { return tbt_assemble(tbt_compress_parts(plain)); }
