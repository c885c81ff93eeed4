// The compressed file format against a compressor written apart from the
// reader: CRC, canonical codes with long codes, code lengths, block decoding
// with every kind of match, and a header refused for each field the reader
// checks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tablebase/emd.h"
#include "tests/tablebase/tb_files.h"

namespace {

// The header of bytes as registration reads it; 0 or the failure code.
i32 read_header(const std::vector<u8>& bytes, TbDecodeInfo** info) {
    // The reader takes a stream and its length, so the bytes go through a temporary file; an empty
    // vector writes nothing and still gives a zero-length stream, which reaches the short-header
    // check.
    std::FILE* f = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Writing leaves the position at the end; without the rewind the reader would start past the
    // header.
    std::rewind(f);
    i32 code = tb_emd_read_header(f, bytes.size(), info);
    std::fclose(f);
    return code;
}

// Every block of a file decoded, as the chunk reader does it; empty when a
// block fails.
std::vector<u8> decode_file(const TbtEmdFile& file, bool* ok) {
    // Filled by the header reader; the file's block count, plain sizes and block starts all come
    // from it.
    TbDecodeInfo* info = nullptr;
    *ok = read_header(file.bytes, &info) == 0;
    std::vector<u8> plain;
    if (!*ok) return plain;
    // One work area serves every block, and each block's compressed bytes are copied into its
    // input first, so the decoder never reads from the file's own vector.
    static TbDecodeBlock work;
    for (u32 b = 0; b < info->block_count; ++b) {
        // A block's compressed size is the gap to the next start; the start after the last block
        // is the file's end, so b + 1 is valid up to block_count. Stored blocks of 8192 bytes give
        // starts 8192 apart.
        u64 start = tb_emd_block_start(info, b);
        u32 size = static_cast<u32>(tb_emd_block_start(info, b + 1) - start);
        std::memcpy(work.input, file.bytes.data() + start, size);
        u8 out[TB_CHUNK_SIZE];
        // Each block decodes to the file's block size except the last, which gives its own size:
        // 1000 for three full blocks plus 1000 bytes.
        u32 n = tb_emd_plain_size(info, b);
        // The first failing block stops the loop with *ok false; bytes of the blocks before it
        // stay in the result, so callers check ok as well.
        if (!tb_emd_decode_block(info, &work, size, out, n)) {
            *ok = false;
            break;
        }
        plain.insert(plain.end(), out, out + n);
    }
    tb_emd_free(info);
    return plain;
}

// The engine's CRC must equal the test's bit-by-bit one and carry over a split: 400 bytes, then
// 600 started from that result, give the value of all 1000. No bytes from start 0 leave 0.
TEST(TbEmd, CrcIsTheFormatsOwn) {
    EXPECT_EQ(tb_crc32_update(reinterpret_cast<const u8*>("abc"), 3, 0), 0xCADBBEC2u);
    EXPECT_EQ(tb_crc32_update(nullptr, 0, 0), 0u);
    std::vector<u8> data = tbt_hash_bytes(1000);
    u32 whole = tb_crc32_update(data.data(), 1000, 0);
    EXPECT_EQ(whole, tbt_crc32(data.data(), 1000));
    EXPECT_EQ(tb_crc32_update(data.data() + 400, 600, tb_crc32_update(data.data(), 400, 0)), whole);
}

TEST(TbEmd, HuffmanTableRefusesCodesThatAreNotComplete) {
    struct Case {
        std::vector<u8> lengths;
        bool ok;
    };
    // The sum of 2^-length decides each case: {1,2,3,3} gives 1/2+1/4+1/8+1/8 = 1, {1,2} gives
    // 3/4, {1,1,1} gives 3/2, {2,2,2,2,2} gives 5/4 and {1,2,3} gives 7/8.
    const Case cases[] = {
        {{1, 2, 3, 3}, true},     {{2, 2, 2, 2}, true}, {{0, 0, 0}, true},  // no symbol: symbol 0, no bit
        {{0, 1, 0}, true},                                                  // one symbol of length 1: no bit
        {{0, 2, 0}, false},                                                 // one symbol of another length
        {{1, 2}, false},                                                    // incomplete
        {{1, 1, 1}, false},                                                 // oversubscribed
        {{2, 2, 2, 2, 2}, false}, {{1, 2, 3}, false},   {{1, 32, 32}, false},  // too long
        {{1, 255, 255}, false},
    };
    for (const Case& c : cases) {
        // Room for the first level of 2^13 entries plus two per symbol for what lies behind it;
        // the same sizing is used below with 3 and 40 symbols.
        std::vector<i16> table((1 << 13) + 2 * c.lengths.size());
        i32 r =
            tb_huffman_build_table(table.data(), c.lengths.data(), static_cast<i32>(c.lengths.size()), 13);
        EXPECT_EQ(r == 0, c.ok) << testing::PrintToString(c.lengths);
    }
    // Neither special case takes a bit.
    u8 single[3] = {0, 1, 0};
    std::vector<i16> table(1 << 13 | 6);
    ASSERT_EQ(tb_huffman_build_table(table.data(), single, 3, 13), 0);
    // All-ones input gives any decoder that does read bits something to read. A hundred decodes
    // from 32 bits with no overrun show that the single symbol takes none.
    u8 bytes[4] = {0xff, 0xff, 0xff, 0xff};
    TbBitReader r;
    tb_bits_start(&r, bytes, 4);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(tb_huffman_decode(&r, table.data(), 13), 1u);
    EXPECT_FALSE(tb_bits_overrun(&r));
}

// Codes up to 30 bits long decode through the first level and the tree
// behind it, whatever the first level's width.
TEST(TbEmd, CanonicalCodesDecodeUpTo30Bits) {
    std::vector<u64> freq(40, 0);
    u64 a = 1, b = 1;
    // Fibonacci weights make the tree a chain, one code per length from 1 to 29 plus two of length
    // 30. Because 31 and 40 share no factor, s * 31 % 40 gives 31 distinct symbols spread over 40
    // (1 to 31, 2 to 22), and the other 9 stay absent.
    for (int s = 0; s < 31; ++s) {
        freq[s * 31 % 40] = a;  // Fibonacci weights: one code per length
        u64 next = a + b;
        a = b;
        b = next;
    }
    std::vector<u8> lengths = tbt_huffman_lengths(freq);
    int longest = 0;
    for (u8 l : lengths) longest = std::max<int>(longest, l);
    ASSERT_EQ(longest, 30);
    std::vector<u32> codes = tbt_canonical_codes(lengths.data(), 40);
    TbtBitWriter w;
    std::vector<u32> sent;
    // Each present symbol is sent three times in order, so codes follow codes of every length, not
    // only the stream's start.
    for (int round = 0; round < 3; ++round)
        for (u32 s = 0; s < 40; ++s)
            if (lengths[s]) {
                w.put(codes[s], lengths[s]);
                sent.push_back(s);
            }
    // 8, 13 and 14 bits are all shorter than the 30-bit codes, so the longest codes always go
    // through the tree behind the first level.
    for (int bits : {8, 13, 14}) {
        std::vector<i16> table((1 << bits) + 80);
        ASSERT_EQ(tb_huffman_build_table(table.data(), lengths.data(), 40, bits), 0);
        TbBitReader r;
        tb_bits_start(&r, w.bytes.data(), w.bytes.size());
        for (u32 s : sent) ASSERT_EQ(tb_huffman_decode(&r, table.data(), bits), s) << bits;
        EXPECT_FALSE(tb_bits_overrun(&r));
    }
}

TEST(TbEmd, DirectCodeLengthsWithRunsOfZeros) {
    struct Case {
        const char* name;
        void (*write)(TbtBitWriter&);
        int n;
        std::vector<u8> lengths;  // empty: refused
    };
    const Case cases[] = {
        {"all zero", [](TbtBitWriter& w) { w.put(1, 1); }, 100, std::vector<u8>(100, 0)},
        {"runs",
         [](TbtBitWriter& w) {
             w.put(0, 1), w.put(3, 5);
             w.put(3, 3), w.put(0, 3), w.put(2, 4), w.put(5, 3), w.put(0, 3), w.put(0, 4);
         },
         6,
         {3, 0, 0, 0, 5, 0}},
        {"wider than a take",
         [](TbtBitWriter& w) { w.put(0, 1), w.put(31, 5), w.put(7, 31), w.put(1 << 20, 31); },
         2,
         {7, 255}},
        {"run past the end",
         [](TbtBitWriter& w) { w.put(0, 1), w.put(3, 5), w.put(0, 3), w.put(5, 4); },
         3,
         {}},
        {"stream too short",
         [](TbtBitWriter& w) { w.put(0, 1), w.put(8, 5), w.put(9, 8), w.put(9, 8); },
         10,
         {}},
    };
    for (const Case& c : cases) {
        TbtBitWriter w;
        c.write(w);
        // Prefilled with 99 so that a length the decoder leaves unwritten shows up in the
        // comparison; refused cases check only the failure code.
        std::vector<u8> got(c.n, 99);
        TbBitReader r;
        tb_bits_start(&r, w.bytes.data(), w.bytes.size());
        i32 code = tb_decode_code_lengths(&r, got.data(), c.n);
        if (c.lengths.empty()) {
            EXPECT_NE(code, 0) << c.name;
        } else {
            EXPECT_EQ(code, 0) << c.name;
            EXPECT_EQ(got, c.lengths) << c.name;
        }
    }
}

TEST(TbEmd, CodedCodeLengthsRoundTrip) {
    std::array<u8, 1024> zeros{};
    std::array<u8, 1024> mixed{};
    // 0 to 6 repeating for the first 300 symbols, zeros up to 900, then 31, 30, 29 repeating (i =
    // 900 gives 31), so the stream holds short runs, one long zero run and the longest lengths.
    for (int i = 0; i < 1024; ++i) mixed[i] = static_cast<u8>(i < 300 ? i % 7 : i < 900 ? 0 : 31 - i % 3);
    // The lengths of a real block code, as the compressor builds them for 30000 hash bytes.
    std::array<u8, 1024> block_code = tbt_compress_parts(tbt_hash_bytes(30000)).lengths;
    for (const auto& lengths : {zeros, mixed, block_code}) {
        TbtBitWriter w;
        tbt_write_code_lengths(w, lengths);
        std::array<u8, 1024> got{};
        TbBitReader r;
        tb_bits_start(&r, w.bytes.data(), w.bytes.size());
        ASSERT_EQ(tb_decode_code_lengths(&r, got.data(), 1024), 0);
        EXPECT_EQ(got, lengths);
        // No overrun: the decoder stops within the bits the writer produced.
        EXPECT_FALSE(tb_bits_overrun(&r));
    }
    // A run through code B that passes the 1024th length.
    TbtBitWriter w;
    w.put(0, 1), w.put(0, 1), w.put(5, 5);
    for (int i = 0; i < 128; ++i) w.put(6, 5);
    w.put(32 + 4, 6), w.put(32 + 9, 6), w.put(511, 9);  // 4 repeated 31 + 512 + 511 + 2 times
    std::array<u8, 1024> got{};
    TbBitReader r;
    tb_bits_start(&r, w.bytes.data(), w.bytes.size());
    // The run would end at length 1056, past 1024, so it is refused instead of written beyond the
    // array.
    EXPECT_NE(tb_decode_code_lengths(&r, got.data(), 1024), 0);
}

TEST(TbEmd, FilesDecodeToTheirBytes) {
    std::vector<u8> structured(3 * 8192 + 1000);
    for (std::size_t i = 0; i < structured.size(); ++i)
        structured[i] = i % 64 < 40 ? 0 : static_cast<u8>((i * 7) % 13 + (i / 4096));
    struct Case {
        const char* name;
        std::vector<u8> plain;
    };
    const Case cases[] = {
        // Twenty stored blocks in a row: starts 8192 bytes apart.
        {"random, stored", tbt_hash_bytes(20 * 8192 + 5)},
        {"structured, short last block", structured},
        {"one symbol, no bits", std::vector<u8>(2, 0)},
        {"exactly full blocks", std::vector<u8>(2 * 8192, 7)},
    };
    for (const Case& c : cases) {
        TbtEmdFile file = tbt_compress(c.plain);
        bool ok = false;
        EXPECT_EQ(decode_file(file, &ok), c.plain) << c.name;
        EXPECT_TRUE(ok) << c.name;
    }
    TbDecodeInfo* info = nullptr;
    TbtEmdFile file = tbt_compress(structured);
    ASSERT_EQ(read_header(file.bytes, &info), 0);
    EXPECT_EQ(info->block_count, 4u);
    EXPECT_EQ(info->last_block_size, 1000u);
    EXPECT_EQ(tb_emd_plain_bytes(info), structured.size());
    // Starts 0 to 4: the fifth is the file's end, matching the compressor's list of starts.
    for (u32 b = 0; b <= 4; ++b) EXPECT_EQ(tb_emd_block_start(info, b), file.starts[b]);
    tb_emd_free(info);
}

// One block of hand-written symbols under a code where every symbol is 10
// bits long. Distances: slot 0 one byte back, slot 1 three, slot 2 none (0),
// slot 3 a hundred.
TEST(TbEmd, MatchesCopyFromTheBlockAndStayInIt) {
    struct Case {
        const char* name;
        std::vector<TbtToken> tokens;
        u32 plain_size;
        std::string expected;  // empty: the block is refused
    };
    const Case cases[] = {
        {"length code 0 copies one byte", {{'a'}, {256}}, 2, "aa"},
        {"length code 15, extra bit 1: 17", {{'x'}, {256 + 15, 1, 1}}, 18, std::string(18, 'x')},
        {"length code 31 reads 16 + 1 extra bits, cut at the end",
         {{'y'}, {256 + 31, 5, 17}},
         8192,
         std::string(8192, 'y')},
        {"overlapping copy repeats", {{'a'}, {'b'}, {'c'}, tbt_match(1, 7)}, 10, "abcabcabca"},
        {"distance beyond the bytes written", {{'a'}, tbt_match(3, 5)}, 6, ""},
        {"distance 0", {{'a'}, tbt_match(2, 2)}, 4, ""},
        {"match before any byte", {tbt_match(0, 4)}, 5, ""},
        {"symbols run out", {{'a'}}, 5, ""},
    };
    for (const Case& c : cases) {
        TbtEmdParts parts;
        parts.lengths.fill(10);
        parts.distances[0] = 1;
        parts.distances[1] = 3;
        parts.distances[2] = 0;
        parts.distances[3] = 100;
        parts.blocks = {tbt_encode_tokens(parts.lengths, c.tokens)};
        // A block whose compressed size equals its plain size would be taken as stored, so each
        // hand-written block must differ in size to be decoded as symbols.
        ASSERT_NE(parts.blocks[0].size(), c.plain_size) << c.name;  // not a stored block
        // One block only, so this size is also the block's plain size, and decoding must produce
        // exactly this many bytes.
        parts.last_plain_size = c.plain_size;
        bool ok = false;
        std::vector<u8> got = decode_file(tbt_assemble(parts), &ok);
        EXPECT_EQ(ok, !c.expected.empty()) << c.name;
        if (ok) {
            EXPECT_EQ(std::string(got.begin(), got.end()), c.expected) << c.name;
        }
    }
}

// Big-endian: 83 at offset 64 becomes the bytes 0, 0, 0, 83.
void set_be32(std::vector<u8>& v, std::size_t at, u32 x) {
    for (int i = 0; i < 4; ++i) v[at + i] = static_cast<u8>(x >> (24 - 8 * i));
}

TEST(TbEmd, DamagedHeadersAreRefusedWithTheirCode) {
    const TbtEmdFile good = tbt_compress(tbt_hash_bytes(3 * 8192));
    struct Case {
        const char* name;
        void (*damage)(TbtEmdFile&);
        i32 code;
    };
    const Case cases[] = {
        {"fewer than 80 bytes", [](TbtEmdFile& f) { f.bytes.resize(79); }, TB_EMD_SHORT_HEADER},
        {"signature", [](TbtEmdFile& f) { f.bytes[10] ^= 1; }, TB_EMD_BAD_SIGNATURE},
        {"header length 83", [](TbtEmdFile& f) { set_be32(f.bytes, 64, 83); }, TB_EMD_BAD_SIZES},
        {"block bits 17", [](TbtEmdFile& f) { f.bytes[70] = 17; }, TB_EMD_BAD_SIZES},
        {"distance count", [](TbtEmdFile& f) { f.bytes[71] = 23; }, TB_EMD_BAD_DISTANCE_COUNT},
        {"format word", [](TbtEmdFile& f) { f.bytes[79] ^= 1; }, TB_EMD_BAD_FORMAT},
        {"header longer than the file",
         [](TbtEmdFile& f) { set_be32(f.bytes, 64, static_cast<u32>(f.bytes.size() + 1)); },
         TB_EMD_SHORT_FILE},
        {"header length near 2^32", [](TbtEmdFile& f) { set_be32(f.bytes, 64, 0xfffffff0u); },
         TB_EMD_SHORT_FILE},
        {"file ends inside the header", [](TbtEmdFile& f) { f.bytes.resize(f.header_length - 1); },
         TB_EMD_SHORT_FILE},
        {"CRC", [](TbtEmdFile& f) { f.bytes[f.sizes_at] ^= 0x10; }, TB_EMD_BAD_CRC},
        {"block count beyond the header",
         [](TbtEmdFile& f) {
             // tbt_fix_crc makes the CRC match again, so the reader passes that check and fails
             // later, on the code lengths.
             set_be32(f.bytes, 72, 0x40000000);
             tbt_fix_crc(f);
         },
         TB_EMD_BAD_CODE_LENGTHS},
        {"code lengths: a run past 1024",
         [](TbtEmdFile& f) {
             TbtBitWriter w;
             w.put(0, 1), w.put(0, 1), w.put(5, 5);
             for (int i = 0; i < 128; ++i) w.put(6, 5);
             w.put(32 + 4, 6), w.put(32 + 9, 6), w.put(511, 9);
             // Zeros from the start of the length stream up to four bytes before the header's end,
             // so nothing of the old stream follows the new one.
             std::fill(f.bytes.begin() + static_cast<long>(f.lengths_at),
                       f.bytes.begin() + f.header_length - 4, 0);
             std::copy(w.bytes.begin(), w.bytes.end(), f.bytes.begin() + static_cast<long>(f.lengths_at));
             tbt_fix_crc(f);
         },
         TB_EMD_BAD_CODE_LENGTHS},
        {"code lengths: incomplete code",
         [](TbtEmdFile& f) {
             TbtEmdParts parts = tbt_compress_parts(tbt_hash_bytes(3 * 8192));
             // Every present symbol at length 20 leaves the code incomplete: at most 1024 symbols
             // cover at most 1024 of the 2^20 codes.
             for (u8& l : parts.lengths)
                 if (l != 0) l = 20;
             f = tbt_assemble(parts);
         },
         TB_EMD_BAD_CODE},
        {"blocks past the end of the file", [](TbtEmdFile& f) { f.bytes.pop_back(); }, TB_EMD_SHORT_FILE},
    };
    for (const Case& c : cases) {
        // Each case damages a fresh copy of the good file, so only one field differs.
        TbtEmdFile file = good;
        c.damage(file);
        // A non-null start value shows that a refused header sets info back to nullptr.
        TbDecodeInfo* info = reinterpret_cast<TbDecodeInfo*>(1);
        EXPECT_EQ(read_header(file.bytes, &info), c.code) << c.name;
        EXPECT_EQ(info, nullptr) << c.name;
    }
    TbDecodeInfo* info = nullptr;
    ASSERT_EQ(read_header(good.bytes, &info), 0);
    tb_emd_free(info);
    EXPECT_STREQ(tb_emd_failure_line(TB_EMD_BAD_SIGNATURE), "read error");
    EXPECT_STREQ(tb_emd_failure_line(TB_EMD_BAD_CRC), "file broken");
    EXPECT_STREQ(tb_emd_failure_line(TB_EMD_SHORT_FILE), "out of memory");
}

// Other block sizes pass the header check (registration refuses them); blocks
// larger than a chunk get no index.
TEST(TbEmd, OtherBlockSizesPassTheHeader) {
    for (u32 bits : {12u, 16u}) {
        TbtEmdParts parts;
        parts.block_bits = bits;
        parts.lengths.fill(10);
        parts.distances[0] = 1;
        // A 9000-byte first block is longer than a chunk and the 3-byte last block is much
        // shorter, yet the header alone is accepted.
        parts.blocks = {std::vector<u8>(9000, 1), std::vector<u8>(3, 2)};
        parts.last_plain_size = 1u << bits;
        TbDecodeInfo* info = nullptr;
        ASSERT_EQ(read_header(tbt_assemble(parts).bytes, &info), 0) << bits;
        EXPECT_EQ(info->block_size, 1u << bits);
        // Only the 16-bit block size, larger than a chunk, gets no index; 12 bits still gets one.
        EXPECT_EQ(info->block_base == nullptr, bits > 13);
        tb_emd_free(info);
    }
}

}  // namespace
