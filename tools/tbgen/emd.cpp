// The compressed tablebase file format, written and read back: header with
// its CRC, block sizes and match distances, one canonical Huffman code per
// file whose lengths are themselves coded, and blocks of literals and matches
// (or stored as is). Bit streams run most significant bit first.
#include "tools/tbgen/emd.h"

#include <algorithm>
#include <cstring>
#include <queue>

namespace {

// The format's CRC table: the common reflected CRC-32 steps, but XORing the
// polynomial in when the bit shifted out is 0.
constexpr std::array<u32, 256> make_crc_table() {
    std::array<u32, 256> table{};
    // Each entry is byte n run through eight shift steps, so emd_crc32 advances a whole byte with
    // one lookup.
    for (u32 n = 0; n < 256; ++n) {
        u32 c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? c >> 1 : (c >> 1) ^ 0xEDB88320u;
        table[n] = c;
    }
    return table;
}
constexpr std::array<u32, 256> CRC_TABLE = make_crc_table();

constexpr char SIGNATURE[] = "Compressed by DATACOMP v 1.0 (c) 1991--1998 Brevandolquist\r\n";
static_assert(sizeof SIGNATURE == 61);  // 60 characters, then NULs up to 64
// The signature field is 64 bytes. The bytes after the string stay zero, and emd_decode rejects a
// file where they are not.
constexpr u32 SIGNATURE_SIZE = 64;
// Written at offset 76, and emd_decode requires the same value there.
constexpr u32 MAGIC_WORD = 0x004001F5;
// Limits the symbol code and both length codes; Code::build rejects any longer length.
constexpr int MAX_CODE_LENGTH = 31;
constexpr int META_SYMBOLS = 64;  // each of the two codes that code the lengths
// Within a distance slot, match lengths 1..15 are the symbols 0..14 and need no extra bits.
constexpr int MAX_DIRECT_LENGTH = 15;
constexpr int MAX_EXTRA_BITS = 17;
// A slot has 32 length symbols, so the highest symbol 31 carries k = 31 - 14 = 17 extra bits, and
// the longest length is 14 + 2^17 + (2^17 - 1) = 14 + 2^18 - 1.
constexpr u32 MAX_MATCH_LENGTH = 14 + (2u << MAX_EXTRA_BITS) - 1;
// Parsing: matches shorter than this go out as literals.
constexpr u32 MIN_MATCH = 2;
// Distance choice: how many blocks are sampled, and how far back a hash chain
// is followed.
constexpr u32 SAMPLE_BLOCKS = 64;
constexpr int CHAIN_LIMIT = 16;

// Stores a big-endian 32-bit value into a buffer that already has room for it; get_u32 reads the
// same order back.
void put_u32(std::vector<u8>& out, size_t at, u32 v) {
    out[at] = static_cast<u8>(v >> 24);
    out[at + 1] = static_cast<u8>(v >> 16);
    out[at + 2] = static_cast<u8>(v >> 8);
    out[at + 3] = static_cast<u8>(v);
}

u32 get_u32(const u8* p) {
    return static_cast<u32>(p[0]) << 24 | static_cast<u32>(p[1]) << 16 | static_cast<u32>(p[2]) << 8 | p[3];
}

// Packs bits most significant first. A zero byte is appended at each byte boundary, and bit bits%8
// is set counting from the top, so after 3 bits the next one lands at 0x10.
struct BitWriter {
    std::vector<u8> bytes;
    u64 bits = 0;  // written so far

    // Writes the low count bits of value, highest first; a count of 0 writes nothing.
    void put(u32 value, int count) {
        for (int i = count - 1; i >= 0; --i) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= static_cast<u8>(0x80 >> (bits % 8));
            ++bits;
        }
    }
};

// The format's bit reader, step by step as the engine's decoder runs it: a
// 32-bit window loaded with four bytes, refilled two bytes at a time. Reading
// a byte at or beyond the limit marks the stream as overrun.
struct BitReader {
    const u8* data = nullptr;
    size_t pos = 0, limit = 0;
    u32 window = 0;
    // The number of valid window bits beyond 16. It is 16 after start's four bytes, and a refill
    // comes once it drops to 0 or below, so a take of up to 16 bits always finds its bits in the
    // window.
    int count = 16;
    bool overrun = false;
    // Bits consumed since start; emd_decode uses it to check that the code lengths end before the
    // header CRC.
    u64 taken = 0;

    u8 next_byte() {
        // Past the limit it returns 0 but still advances pos and sets overrun, so callers test
        // overrun once after reading instead of at every byte.
        if (pos >= limit) {
            overrun = true;
            ++pos;
            return 0;
        }
        return data[pos++];
    }
    void start(const u8* d, size_t from, size_t to) {
        data = d, pos = from, limit = to, count = 16, overrun = false, taken = 0;
        window = 0;
        for (int i = 0; i < 4; ++i) window = window << 8 | next_byte();
    }
    // At most 16 bits at a time, as the format's reader takes them.
    u32 take(int k) {
        if (k == 0) return 0;
        u32 v = window >> (32 - k);
        window <<= k;
        count -= k;
        taken += static_cast<u64>(k);
        // Worked case: after start, take(10) leaves count at 6 and a second take(10) makes it -4.
        // With 20 bits gone, 12 valid bits sit at the top, so the next two bytes go in shifted
        // left by 4, just below them, and count becomes 12.
        if (count <= 0) {
            u32 pair = static_cast<u32>(next_byte()) << 8;
            pair |= next_byte();
            window |= pair << -count;
            count += 16;
        }
        return v;
    }
    u32 take_wide(int k) {
        if (k <= 16) return take(k);
        // A wider field is read as its top 16 bits and then the rest, the same
        // most-significant-first order the writer uses.
        u32 high = take(16);
        return high << (k - 16) | take(k - 16);
    }
};

// Bytes a stream of that many bits makes the format's reader fetch: four to
// start, two more each time 16 bits have gone.
size_t reader_bytes(u64 bits) { return 4 + 2 * static_cast<size_t>(bits / 16); }

// Huffman code lengths of at most limit bits; a lone symbol gets length 1, as
// the format wants. Ties break by symbol, so the output is reproducible.
std::vector<u8> huffman_lengths(std::vector<u64> freq, int limit) {
    const size_t n = freq.size();
    std::vector<u8> lengths(n, 0);
    std::vector<size_t> used;
    for (size_t s = 0; s < n; ++s)
        if (freq[s]) used.push_back(s);
    // With no used symbol all lengths stay 0, and write_code_lengths codes that case as a single
    // bit.
    if (used.empty()) return lengths;
    if (used.size() == 1) {
        lengths[used[0]] = 1;
        return lengths;
    }
    for (;;) {
        using Node = std::pair<u64, size_t>;  // weight, node number
        // A min-heap on (weight, node number), so among equal weights the lower number merges
        // first; internal nodes are numbered from n up, after every symbol.
        std::priority_queue<Node, std::vector<Node>, std::greater<Node>> heap;
        // There are at most used - 1 internal nodes and they start at n, so 2n slots hold every
        // parent link.
        std::vector<size_t> parent(2 * n, 0);
        for (size_t s : used) heap.push({freq[s], s});
        size_t next = n;
        while (heap.size() > 1) {
            Node a = heap.top();
            heap.pop();
            Node b = heap.top();
            heap.pop();
            parent[a.second] = parent[b.second] = next;
            heap.push({a.first + b.first, next++});
        }
        const size_t root = next - 1;
        int longest = 0;
        // A symbol's length is its depth, counted by climbing parent links to the root.
        for (size_t s : used) {
            int depth = 0;
            for (size_t v = s; v != root; v = parent[v]) ++depth;
            lengths[s] = static_cast<u8>(std::min(depth, 255));
            longest = std::max(longest, depth);
        }
        if (longest <= limit) return lengths;
        // Too deep: flatten the weights and build again.
        for (size_t s : used) freq[s] = std::max<u64>(1, freq[s] / 2);
    }
}

// Canonical codes: shorter first, within a length by symbol.
std::vector<u32> canonical_codes(const std::vector<u8>& lengths) {
    // count[0] stays 0 because zero lengths are skipped, so the first code of length 1 is 0.
    std::array<u32, MAX_CODE_LENGTH + 2> count{}, next{};
    for (u8 l : lengths)
        if (l) ++count[l];
    u32 code = 0;
    for (int l = 1; l <= MAX_CODE_LENGTH; ++l) {
        // Worked case: lengths {1,2,2} give count[1] = 1 and count[2] = 2, so next[1] = 0 and
        // next[2] = (0+1)<<1 = 2. The codes are then 0, 10 and 11.
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    std::vector<u32> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s]) codes[s] = next[lengths[s]]++;
    return codes;
}

// A code as the decoder sees it, checked by the format's rules: empty (every
// symbol reads as 0, no bits), one symbol of length 1 (read without bits), or
// complete.
struct Code {
    // present counts the symbols with a nonzero length. lone is the last of them, the symbol
    // decoded when present is 1.
    int present = 0;
    int lone = 0;
    // Per length: how many codes it has, its first canonical code, and where its symbols start in
    // sorted.
    std::array<u32, MAX_CODE_LENGTH + 1> count{}, first{}, offset{};
    std::vector<u16> sorted;

    bool build(const u8* lengths, int n, std::string* error) {
        present = 0;
        count.fill(0);
        for (int s = 0; s < n; ++s) {
            if (lengths[s] > MAX_CODE_LENGTH) {
                *error = "code length above 31";
                return false;
            }
            if (lengths[s]) ++count[lengths[s]], ++present, lone = s;
        }
        if (present == 0) {
            lone = 0;
            return true;
        }
        if (present == 1) {
            if (count[1] != 1) {
                *error = "a lone symbol without length 1";
                return false;
            }
            return true;
        }
        // Completeness is checked from the longest length up. Codes pair off into parents, so the
        // running count must stay even at every length and end at exactly 2 at length 1. With
        // {1,2,2}, x is 2 at length 2 and then 2/2 + 1 = 2; with {1,2}, x is already odd at length
        // 2.
        u64 x = count[MAX_CODE_LENGTH];
        if (x % 2) {
            *error = "incomplete code";
            return false;
        }
        for (int l = MAX_CODE_LENGTH - 1; l >= 1; --l) {
            x = x / 2 + count[l];
            if (x % 2) {
                *error = "incomplete code";
                return false;
            }
        }
        if (x != 2) {
            *error = "incomplete code";
            return false;
        }
        // first and offset follow the same recurrence as canonical_codes, so decoding matches the
        // codes the writer emits.
        u32 code = 0, index = 0;
        for (int l = 1; l <= MAX_CODE_LENGTH; ++l) {
            code = (code + (l > 1 ? count[l - 1] : 0)) << (l > 1 ? 1 : 0);
            first[l] = code;
            offset[l] = index;
            index += count[l];
        }
        sorted.assign(static_cast<size_t>(present), 0);
        std::array<u32, MAX_CODE_LENGTH + 1> fill = offset;
        // Symbols go into sorted by length and then by symbol number, which is canonical order.
        for (int s = 0; s < n; ++s)
            if (lengths[s]) sorted[fill[lengths[s]]++] = static_cast<u16>(s);
        return true;
    }

    // Bit by bit: the bits consumed, and so the bytes the reader fetches, are
    // those of the format's table lookup.
    int decode(BitReader& r) const {
        if (present <= 1) return lone;
        u32 code = 0;
        for (int l = 1; l <= MAX_CODE_LENGTH; ++l) {
            code = code << 1 | r.take(1);
            // The subtraction is unsigned, so a code below first[l] wraps to a large value and
            // fails the test; only codes inside this length's range match.
            if (code - first[l] < count[l]) return sorted[offset[l] + code - first[l]];
        }
        return -1;  // unreachable for a complete code
    }
};

// Symbol and extra bits of a match length.
struct LengthCode {
    u32 code, extra_bits, extra;
};

// Worked case: length 16 gives v = 2, k = 1, symbol 15 and one extra bit 0. Length 20 gives v = 6,
// k = 2, symbol 16 and extra 2 in two bits. emd_decode rebuilds the length as 14 + 2^k + extra.
LengthCode length_code(u32 length) {
    if (length <= MAX_DIRECT_LENGTH) return {length - 1, 0, 0};
    u32 v = length - 14;
    u32 k = 31 - static_cast<u32>(__builtin_clz(v));
    return {k + 14, k, v - (1u << k)};
}

// Symbols 0..255 are literals. A match is 256 + 32 × slot + its length symbol, so each of the 24
// slots owns 32 symbols.
u32 token_symbol(const EmdToken& t) {
    if (!t.match) return t.value;
    return 256 + 32u * t.slot + length_code(t.value).code;
}

// The code lengths of the 1024 symbols: two small codes (A for lengths and
// runs of a length, B for run counts), their 128 lengths written plainly with
// zero runs, then the symbols.
void write_code_lengths(BitWriter& w, const std::vector<u8>& lengths) {
    // A single 1 bit codes an all-zero table, which is the first bit read_code_lengths takes.
    if (std::all_of(lengths.begin(), lengths.end(), [](u8 l) { return l == 0; })) {
        w.put(1, 1);
        return;
    }
    struct Meta {
        u32 a, b, extra_bits, extra;
    };
    std::vector<Meta> metas;
    // Three or more equal lengths become one run entry: A symbol 32 + length, with B holding run -
    // 2. Shorter runs go out length by length as A symbols below 32.
    for (size_t i = 0; i < lengths.size();) {
        size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
        if (run >= 3) {
            u32 count = static_cast<u32>(run - 2);
            if (count < 32) {
                metas.push_back({32u + lengths[i], count, 0, 0});
            } else {
                // Long runs use B symbol 32 + m followed by m extra bits. A run of 50 has count
                // 48, m = floor(log2 17) = 4, B symbol 36 and extra 48 - 31 - 16 = 1; the reader
                // rebuilds 31 + 16 + 1 = 48 and fills 50 lengths.
                u32 m = 31 - static_cast<u32>(__builtin_clz(count - 31));
                metas.push_back({32u + lengths[i], 32 + m, m, count - 31 - (1u << m)});
            }
            i += run;
        } else {
            metas.push_back({lengths[i], 0, 0, 0});
            ++i;
        }
    }
    std::vector<u64> freq_a(META_SYMBOLS, 0), freq_b(META_SYMBOLS, 0);
    for (const Meta& m : metas) {
        ++freq_a[m.a];
        if (m.a >= 32) ++freq_b[m.b];
    }
    std::vector<u8> len_a = huffman_lengths(freq_a, MAX_CODE_LENGTH);
    std::vector<u8> len_b = huffman_lengths(freq_b, MAX_CODE_LENGTH);
    std::vector<u8> meta_lengths(len_a);
    meta_lengths.insert(meta_lengths.end(), len_b.begin(), len_b.end());
    u8 widest = *std::max_element(meta_lengths.begin(), meta_lengths.end());
    // The meta lengths use the smallest width whose range exceeds the widest length; a widest
    // length of 5 gives width 3.
    int width = 1;
    while ((1u << width) <= widest) ++width;
    w.put(0, 1);  // not all zero
    w.put(0, 1);  // nor the 128 meta lengths
    w.put(static_cast<u32>(width), 5);
    // After each zero length, a 4-bit count of up to 15 further zeros follows, and
    // read_code_lengths skips them the same way.
    for (size_t i = 0; i < meta_lengths.size();) {
        w.put(meta_lengths[i], width);
        ++i;
        if (meta_lengths[i - 1] == 0) {
            u32 zeros = 0;
            while (zeros < 15 && i + zeros < meta_lengths.size() && meta_lengths[i + zeros] == 0) ++zeros;
            w.put(zeros, 4);
            i += zeros;
        }
    }
    const std::vector<u32> code_a = canonical_codes(len_a), code_b = canonical_codes(len_b);
    // A code with one used symbol is decoded without any bits, so none of its bits are written.
    const bool lone_a = std::count_if(len_a.begin(), len_a.end(), [](u8 l) { return l; }) == 1;
    const bool lone_b = std::count_if(len_b.begin(), len_b.end(), [](u8 l) { return l; }) == 1;
    for (const Meta& m : metas) {
        if (!lone_a) w.put(code_a[m.a], len_a[m.a]);
        if (m.a < 32) continue;
        if (!lone_b) w.put(code_b[m.b], len_b[m.b]);
        // m extra bits, at most 9 for 1024 symbols
        w.put(m.extra, static_cast<int>(m.extra_bits));
    }
}

bool read_code_lengths(BitReader& r, u8* out, int n, std::string* error, bool* runs) {
    // The leading bit: 1 means every length is 0.
    if (r.take(1)) {
        std::fill(out, out + n, 0);
        return true;
    }
    // Tables of up to 128 lengths are the plain meta lengths. Larger tables go through the two
    // meta codes, which the recursive call below reads first.
    if (n <= 128) {
        const int width = static_cast<int>(r.take(5));
        for (int i = 0; i < n;) {
            u32 v = r.take_wide(width);
            // Values above 255 are rejected before the cast to u8; Code::build then rejects
            // anything above 31.
            if (v > 255) {
                *error = "code length above 31";
                return false;
            }
            out[i++] = static_cast<u8>(v);
            if (v == 0) {
                u32 zeros = r.take(4);
                // The zero run must stay inside the table, or the fill would write past out.
                if (i + static_cast<int>(zeros) > n) {
                    *error = "zero run beyond the lengths";
                    return false;
                }
                std::fill(out + i, out + i + zeros, 0);
                i += static_cast<int>(zeros);
            }
        }
        return true;
    }
    u8 meta[128];
    if (!read_code_lengths(r, meta, 128, error, runs)) return false;
    Code a, b;
    if (!a.build(meta, META_SYMBOLS, error) || !b.build(meta + META_SYMBOLS, META_SYMBOLS, error)) return false;
    for (int i = 0; i < n;) {
        int s = a.decode(r);
        if (s < 0) {
            *error = "no symbol for the bits";
            return false;
        }
        if (s < 32) {
            out[i++] = static_cast<u8>(s);
            continue;
        }
        int c = b.decode(r);
        if (c < 0) {
            *error = "no symbol for the bits";
            return false;
        }
        // Inverts write_code_lengths. A B symbol below 32 is the count itself; others give 31 +
        // 2^(c-32) plus c-32 extra bits. The run then covers count + 2 lengths.
        u64 count = c < 32 ? static_cast<u64>(c) : 31 + (u64{1} << (c - 32)) + r.take_wide(c - 32);
        if (i + count + 2 > static_cast<u64>(n)) {
            *error = "length run beyond the symbols";
            return false;
        }
        std::fill(out + i, out + i + count + 2, static_cast<u8>(s - 32));
        i += static_cast<int>(count + 2);
        *runs = true;
    }
    return true;
}

}  // namespace

// Replays the tokens into exactly size bytes. It rejects literals above 255, an unknown slot, a
// zero length, a distance of 0 or beyond the bytes made so far, and tokens left after the end. A
// match is clipped where size is reached.
bool emd_apply_tokens(const std::vector<EmdToken>& tokens, const EmdDistances& distances, u32 size,
                      std::vector<u8>* out) {
    out->clear();
    for (const EmdToken& t : tokens) {
        if (out->size() >= size) return false;  // tokens after the end
        if (!t.match) {
            if (t.value > 255) return false;
            out->push_back(static_cast<u8>(t.value));
            continue;
        }
        if (t.slot >= EMD_DISTANCES || t.value == 0) return false;
        u32 d = distances[t.slot];
        if (d == 0 || d > out->size()) return false;
        // Copying byte by byte lets a match longer than its distance repeat itself: after 'a',
        // distance 1 with length 4 gives 'aaaaa'.
        for (u32 i = 0; i < t.value && out->size() < size; ++i) {
            const u8 byte = (*out)[out->size() - d];  // a copy: push_back may move the bytes
            out->push_back(byte);
        }
    }
    return out->size() == size;
}

namespace {

// Greedy parse with the file's 24 distances: the longest match at each byte.
std::vector<EmdToken> parse_block(const u8* p, u32 n, const EmdDistances& distances) {
    std::vector<EmdToken> tokens;
    for (u32 i = 0; i < n;) {
        u32 best = 0;
        u8 best_slot = 0;
        for (int s = 0; s < EMD_DISTANCES; ++s) {
            const u32 d = distances[s];
            if (d == 0 || d > i) continue;
            // A match longer than best must also agree at offset best, so this single-byte test
            // skips distances that cannot win.
            if (best && (i + best >= n || p[i + best] != p[i + best - d])) continue;
            u32 len = 0;
            while (i + len < n && p[i + len] == p[i + len - d]) ++len;
            // Only a strictly longer match replaces best, so among equal lengths the lower slot is
            // kept.
            if (len > best) best = len, best_slot = static_cast<u8>(s);
        }
        if (best >= MIN_MATCH) {
            // A match longer than the format allows is cut, and parsing goes on from where the cut
            // match ends.
            best = std::min(best, MAX_MATCH_LENGTH);
            tokens.push_back({true, best_slot, best});
            i += best;
        } else {
            tokens.push_back({false, 0, p[i]});
            ++i;
        }
    }
    return tokens;
}

// The 24 distances that save the most over a sample of blocks, found by an
// unrestricted hash-chain parse; distance 1 always, for runs.
EmdDistances choose_distances(const u8* data, size_t size) {
    // step spreads the sampled blocks over the file: 200 blocks give step 3, and 67 blocks are
    // sampled.
    const size_t blocks = (size + EMD_BLOCK_SIZE - 1) / EMD_BLOCK_SIZE;
    const size_t step = std::max<size_t>(1, blocks / SAMPLE_BLOCKS);
    std::vector<u64> saved(EMD_BLOCK_SIZE, 0);
    // head maps a 12-bit hash of three bytes to its latest position, and prev links each position
    // to the previous one with the same hash. head is cleared for each block.
    std::vector<int> head(4096), prev(EMD_BLOCK_SIZE);
    for (size_t b = 0; b < blocks; b += step) {
        const u8* p = data + b * EMD_BLOCK_SIZE;
        const u32 n = static_cast<u32>(std::min<size_t>(EMD_BLOCK_SIZE, size - b * EMD_BLOCK_SIZE));
        std::fill(head.begin(), head.end(), -1);
        auto hash = [&](u32 i) { return (p[i] * 251u + p[i + 1] * 19u + p[i + 2]) & 4095u; };
        auto insert = [&](u32 i) {
            // Positions within two bytes of the end are not hashed, because the hash reads three
            // bytes.
            if (i + 2 >= n) return;
            u32 h = hash(i);
            prev[i] = head[h];
            head[h] = static_cast<int>(i);
        };
        for (u32 i = 0; i < n;) {
            u32 best = 0, best_d = 0;
            if (i + 2 < n) {
                int c = head[hash(i)];
                // At most CHAIN_LIMIT candidates are followed. A hash collision only yields a
                // short or zero match, which the length scan measures.
                for (int k = 0; k < CHAIN_LIMIT && c >= 0; ++k, c = prev[c]) {
                    u32 d = i - static_cast<u32>(c);
                    u32 len = 0;
                    while (i + len < n && p[i + len] == p[i + len - d]) ++len;
                    if (len > best) best = len, best_d = d;
                }
            }
            if (i > 0 && best < 3) {  // runs are cheap to find without the hash
                u32 len = 0;
                while (i + len < n && p[i + len] == p[i + len - 1]) ++len;
                if (len > best) best = len, best_d = 1;
            }
            if (best >= 3) {
                // Each match credits its distance with best - 1, and every position it covers is
                // entered into the hash chains.
                saved[best_d] += best - 1;
                for (u32 k = 0; k < best; ++k) insert(i + k);
                i += best;
            } else {
                insert(i);
                ++i;
            }
        }
    }
    std::vector<u32> order;
    // Distance 1 is left out because it always takes slot 0.
    for (u32 d = 2; d < EMD_BLOCK_SIZE; ++d)
        if (saved[d]) order.push_back(d);
    // The sort is stable, so distances with equal savings stay in increasing order.
    std::stable_sort(order.begin(), order.end(), [&](u32 a, u32 b) { return saved[a] > saved[b]; });
    EmdDistances distances{};
    distances[0] = 1;
    int used = 1;
    for (u32 d : order) {
        if (used == EMD_DISTANCES) break;
        distances[used++] = d;
    }
    // Too few found: small distances nobody took.
    for (u32 d = 2; used < EMD_DISTANCES; ++d)
        if (std::find(distances.begin(), distances.begin() + used, d) == distances.begin() + used)
            distances[used++] = d;
    return distances;
}

bool fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

}  // namespace

// A table-driven update, one byte at a time, from the given crc, with no final XOR here; passing
// one call's result into the next continues a running value.
u32 emd_crc32(const u8* data, size_t size, u32 crc) {
    for (size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ CRC_TABLE[(crc ^ data[i]) & 255];
    return crc;
}

bool emd_write_blocks(const std::vector<EmdBlock>& blocks, const EmdDistances& distances,
                      std::vector<u8>* file, std::string* error) {
    const size_t n = blocks.size();
    if (n == 0) return fail(error, "no blocks");
    for (size_t i = 0; i < n; ++i) {
        const size_t size = blocks[i].plain.size();
        // Every block but the last must be full size, because the decoder expects each non-last
        // block to hold block_size bytes.
        if (size == 0 || size > EMD_BLOCK_SIZE || (i + 1 < n && size != EMD_BLOCK_SIZE))
            return fail(error, "a block of the wrong size");
        std::vector<u8> check;
        // Coded blocks are checked by replaying their tokens against the plain bytes before
        // anything is written.
        if (!blocks[i].stored && !emd_apply_tokens(blocks[i].tokens, distances, static_cast<u32>(size), &check))
            return fail(error, "tokens that do not give the block");
        if (!blocks[i].stored && check != blocks[i].plain) return fail(error, "tokens that do not give the block");
    }
    for (u32 d : distances)
        if (d == 0 || d >= EMD_BLOCK_SIZE) return fail(error, "a distance outside 1..8191");

    // One code for the whole file, from every coded block's symbols.
    std::vector<u64> freq(EMD_SYMBOLS, 0);
    for (const EmdBlock& b : blocks)
        if (!b.stored)
            for (const EmdToken& t : b.tokens) ++freq[token_symbol(t)];
    // One code covers every coded block's symbols. With a single used symbol the code has no bits,
    // so only the matches' extra bits are written.
    const std::vector<u8> lengths = huffman_lengths(freq, MAX_CODE_LENGTH);
    const std::vector<u32> codes = canonical_codes(lengths);
    const bool lone = std::count_if(lengths.begin(), lengths.end(), [](u8 l) { return l; }) == 1;

    std::vector<std::vector<u8>> bodies(n);
    for (size_t i = 0; i < n; ++i) {
        const EmdBlock& b = blocks[i];
        if (!b.stored) {
            BitWriter w;
            for (const EmdToken& t : b.tokens) {
                const u32 s = token_symbol(t);
                if (!lone) w.put(codes[s], lengths[s]);
                if (t.match) {
                    // The extra bits follow the match's symbol, with the length capped the same
                    // way as in parse_block.
                    LengthCode lc = length_code(std::min(t.value, MAX_MATCH_LENGTH));
                    w.put(lc.extra, static_cast<int>(lc.extra_bits));
                }
            }
            // Room for all the reader fetches, so that it never reads past
            // the block.
            w.bytes.resize(std::max(w.bytes.size(), reader_bytes(w.bits)), 0);
            // A coded body must be strictly shorter than its plain bytes, because the decoder
            // treats a block whose size equals its plain size as stored.
            if (w.bytes.size() < b.plain.size()) {
                bodies[i] = std::move(w.bytes);
                continue;
            }
        }
        bodies[i] = b.plain;  // stored: its size equals its plain size
    }

    // Header: fixed part, check words, sizes and distances, code lengths, CRC.
    BitWriter fields;
    // Sizes are written modulo the block size, so a full block writes 0, which emd_decode reads
    // back as block_size. The last block's plain size and the 24 distances follow, n + 25 fields
    // in all.
    for (size_t i = 0; i < n; ++i) fields.put(static_cast<u32>(bodies[i].size() % EMD_BLOCK_SIZE), EMD_BLOCK_BITS);
    fields.put(static_cast<u32>(blocks[n - 1].plain.size() % EMD_BLOCK_SIZE), EMD_BLOCK_BITS);
    for (u32 d : distances) fields.put(d, EMD_BLOCK_BITS);
    BitWriter code_lengths;
    write_code_lengths(code_lengths, lengths);

    // The header is the fixed part, 8 check bytes per block, the fields, the code lengths and the
    // 4-byte CRC.
    const size_t header = EMD_FIXED_HEADER + 8 * n + fields.bytes.size() + code_lengths.bytes.size() + 4;
    u64 total = header;
    for (const auto& body : bodies) total += body.size();
    // The whole file, header and bodies together, must fit in a 32-bit size.
    if (total > 0xFFFFFFFFull) return fail(error, "more than 4 GB");

    std::vector<u8>& out = *file;
    out.assign(header, 0);
    // Only the signature's characters are copied; the rest of its 64 bytes stays zero from assign.
    std::memcpy(out.data(), SIGNATURE, sizeof SIGNATURE - 1);
    put_u32(out, SIGNATURE_SIZE, static_cast<u32>(header));
    out[70] = EMD_BLOCK_BITS;
    out[71] = EMD_DISTANCES;
    put_u32(out, 72, static_cast<u32>(n));
    put_u32(out, 76, MAGIC_WORD);
    // The check words are not read; ours are the CRCs of the plain and of the
    // stored bytes of each block.
    for (size_t i = 0; i < n; ++i) {
        put_u32(out, EMD_FIXED_HEADER + 8 * i, emd_crc32(blocks[i].plain.data(), blocks[i].plain.size()));
        put_u32(out, EMD_FIXED_HEADER + 8 * i + 4, emd_crc32(bodies[i].data(), bodies[i].size()));
    }
    size_t at = EMD_FIXED_HEADER + 8 * n;
    std::memcpy(out.data() + at, fields.bytes.data(), fields.bytes.size());
    at += fields.bytes.size();
    std::memcpy(out.data() + at, code_lengths.bytes.data(), code_lengths.bytes.size());
    // The CRC covers every header byte before it, so it is written after all the other header
    // fields.
    put_u32(out, header - 4, emd_crc32(out.data(), header - 4));
    for (const auto& body : bodies) out.insert(out.end(), body.begin(), body.end());
    return true;
}

std::vector<u8> emd_compress(const u8* data, size_t size, const EmdOptions& options) {
    // Empty input gives an empty result, and so does a write failure below.
    if (size == 0) return {};
    const EmdDistances distances = choose_distances(data, size);
    const size_t n = (size + EMD_BLOCK_SIZE - 1) / EMD_BLOCK_SIZE;
    std::vector<EmdBlock> blocks(n);
    for (size_t i = 0; i < n; ++i) {
        const u8* p = data + i * EMD_BLOCK_SIZE;
        const u32 len = static_cast<u32>(std::min<size_t>(EMD_BLOCK_SIZE, size - i * EMD_BLOCK_SIZE));
        blocks[i].plain.assign(p, p + len);
        // With store_every k > 0, blocks 0, k, 2k, ... are stored as is; a value of 0 stores none.
        blocks[i].stored = options.store_every && i % options.store_every == 0;
        if (!blocks[i].stored) blocks[i].tokens = parse_block(p, len, distances);
    }
    std::vector<u8> file;
    std::string error;
    if (!emd_write_blocks(blocks, distances, &file, &error)) return {};
    return file;
}

bool emd_decode(const std::vector<u8>& file, std::vector<u8>* plain, std::string* error, EmdStats* stats) {
    EmdStats local;
    EmdStats& st = stats ? *stats : local;
    st = EmdStats{};
    const u8* f = file.data();
    if (file.size() < EMD_FIXED_HEADER) return fail(error, "shorter than 80 bytes");
    if (std::memcmp(f, SIGNATURE, sizeof SIGNATURE - 1) != 0 ||
        std::any_of(f + sizeof SIGNATURE - 1, f + SIGNATURE_SIZE, [](u8 c) { return c != 0; }))
        return fail(error, "signature");
    const u32 header = get_u32(f + 64);
    const int bits = f[70];
    // 84 is the fixed 80 bytes plus the CRC. Block bits above 16 could not be read with one take.
    if (header < 84 || bits > 16) return fail(error, "header length or block size field");
    if (f[71] != EMD_DISTANCES) return fail(error, "distance count");
    if (get_u32(f + 76) != MAGIC_WORD) return fail(error, "magic word");
    if (header > file.size()) return fail(error, "header longer than the file");
    if (emd_crc32(f, header - 4) != get_u32(f + header - 4)) return fail(error, "header CRC");
    const u32 n = get_u32(f + 72);
    const u32 block_size = 1u << bits;
    // Each block takes at least one byte, so more blocks than file bytes cannot be valid.
    if (n == 0 || n > file.size()) return fail(error, "block count");
    const u64 fields_at = EMD_FIXED_HEADER + 8ull * n;
    // The fields are n block sizes, the last block's size and 24 distances, each bits wide,
    // rounded up to whole bytes.
    const u64 lengths_at = fields_at + (static_cast<u64>(n + 25) * static_cast<u64>(bits) + 7) / 8;
    if (lengths_at >= header - 4) return fail(error, "header too short for its fields");

    BitReader r;
    r.start(f, fields_at, header);
    std::vector<u32> sizes(n);
    for (u32 i = 0; i < n; ++i) {
        sizes[i] = r.take(bits);
        // 0 stands for a full block, as emd_write_blocks writes it.
        if (sizes[i] == 0) sizes[i] = block_size;
    }
    u32 last = r.take(bits);
    if (last == 0) last = block_size;
    EmdDistances distances{};
    for (u32& d : distances) d = r.take(bits);
    if (r.overrun) return fail(error, "size fields run past the header");

    std::vector<u8> lengths(EMD_SYMBOLS);
    r.start(f, lengths_at, header);
    if (!read_code_lengths(r, lengths.data(), EMD_SYMBOLS, error, &st.header_runs)) return false;
    // The overrun flag catches fetches past the header, and taken catches lengths that run into
    // the CRC.
    if (r.overrun || lengths_at + (r.taken + 7) / 8 > header - 4) return fail(error, "code lengths run past the header");
    Code code;
    if (!code.build(lengths.data(), EMD_SYMBOLS, error)) return false;
    st.used_symbols = static_cast<u32>(code.present);
    for (u8 l : lengths) st.max_code_length = std::max<u32>(st.max_code_length, l);

    u64 start = header;
    plain->clear();
    st.blocks = n;
    st.last_block_size = last;
    std::vector<u8> out;
    for (u32 i = 0; i < n; ++i) {
        const u32 want = i + 1 == n ? last : block_size;
        const u64 end = start + sizes[i];
        if (end > file.size()) return fail(error, "block beyond the end of the file");
        out.clear();
        // A block whose stored size equals its plain size is stored; any other size is a coded
        // stream.
        if (sizes[i] == want) {
            out.assign(f + start, f + end);
            ++st.stored_blocks;
        } else {
            ++st.coded_blocks;
            r.start(f, start, end);
            while (out.size() < want) {
                const int s = code.decode(r);
                if (s < 0) return fail(error, "no symbol for the bits");
                if (s < 256) {
                    out.push_back(static_cast<u8>(s));
                    ++st.literals;
                    continue;
                }
                const u32 d = distances[(s - 256) / 32];
                const u32 c = static_cast<u32>(s - 256) % 32;
                u32 length = c + 1;
                if (c >= MAX_DIRECT_LENGTH) {
                    const u32 k = c - 14;
                    // 17 extra bits do not fit in one take, so the top 16 bits and the last bit
                    // are read separately.
                    u32 x = k == MAX_EXTRA_BITS ? r.take(16) << 1 | r.take(1) : r.take(static_cast<int>(k));
                    length = 14 + (1u << k) + x;
                    st.max_extra_bits = std::max(st.max_extra_bits, k);
                }
                if (d == 0 || d > out.size()) return fail(error, "match before the block's start");
                ++st.matches;
                if (length > d) ++st.overlapping_matches;
                // A match that runs past the block's end is counted here and clipped by the copy
                // loop below.
                if (out.size() + length > want) ++st.cut_matches;
                for (u32 k = 0; k < length && out.size() < want; ++k) {
                    const u8 byte = out[out.size() - d];
                    out.push_back(byte);
                }
            }
            if (r.overrun) return fail(error, "block stream runs past the block");
        }
        plain->insert(plain->end(), out.begin(), out.end());
        start = end;
    }
    // Every byte of the file must belong to a block.
    if (start != file.size()) return fail(error, "bytes after the last block");
    return true;
}
