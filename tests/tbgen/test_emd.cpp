// The compressor of tools/tbgen: its files decode, under the format's strict
// rules, to the bytes it was given, and its samples reach every feature.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/tbgen/emd.h"

namespace {

// The third argument carries a running CRC, so a buffer checked in pieces must give the same value
// as when checked whole; with no bytes and no running value the result is 0.
TEST(EmdCrc, KnownValues) {
    const u8 abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(emd_crc32(abc, 3), 0xCADBBEC2u);
    EXPECT_EQ(emd_crc32(abc, 0), 0u);
    // Continued over two calls as over one.
    EXPECT_EQ(emd_crc32(abc + 1, 2, emd_crc32(abc, 1)), 0xCADBBEC2u);
}

// Linear search by name that returns nullptr when no sample has that name. The callers test the
// pointer before the `&&`, so a renamed or dropped sample fails the assertion instead of being
// dereferenced.
const EmdSample* find(const std::vector<EmdSample>& samples, const char* name) {
    for (const EmdSample& s : samples)
        if (s.name == name) return &s;
    return nullptr;
}

// Every sample must first decode to its own bytes. Each named sample is then decoded again so its
// stats can be checked against the feature it is meant to exercise. The exact count of six makes
// an added or removed sample fail here until this test accounts for it.
TEST(EmdSamples, EachDecodesAndReachesItsFeatures) {
    const std::vector<EmdSample> samples = emd_samples();
    ASSERT_EQ(samples.size(), 6u);
    for (const EmdSample& s : samples) {
        std::vector<u8> plain;
        std::string error;
        EXPECT_TRUE(emd_decode(s.file, &plain, &error)) << s.name << ": " << error;
        EXPECT_EQ(plain, s.plain) << s.name;
    }
    EmdStats st;
    std::vector<u8> plain;
    std::string error;

    const EmdSample* features = find(samples, "features");
    ASSERT_TRUE(features && emd_decode(features->file, &plain, &error, &st));
    // Of the three blocks one is stored and two are coded, and the last block is short at 1000
    // bytes.
    EXPECT_EQ(st.blocks, 3u);
    EXPECT_EQ(st.stored_blocks, 1u);
    EXPECT_EQ(st.coded_blocks, 2u);
    EXPECT_EQ(st.last_block_size, 1000u);
    EXPECT_GT(st.overlapping_matches, 10u);
    EXPECT_EQ(st.cut_matches, 2u);
    EXPECT_EQ(st.max_extra_bits, 17u);
    EXPECT_TRUE(st.header_runs);

    const EmdSample* long_codes = find(samples, "long-codes");
    ASSERT_TRUE(long_codes && emd_decode(long_codes->file, &plain, &error, &st));
    EXPECT_GT(st.max_code_length, 13u);  // beyond the decoder's first lookup

    const EmdSample* lone = find(samples, "one-symbol");
    ASSERT_TRUE(lone && emd_decode(lone->file, &plain, &error, &st));
    // A code alphabet with a single used symbol is the edge case here, and it is carried by both
    // of the sample's coded blocks.
    EXPECT_EQ(st.used_symbols, 1u);
    EXPECT_EQ(st.coded_blocks, 2u);

    const EmdSample* stored = find(samples, "stored");
    ASSERT_TRUE(stored && emd_decode(stored->file, &plain, &error, &st));
    // All three blocks are stored, so no symbol is ever coded; the file ends in a 10-byte block.
    EXPECT_EQ(st.used_symbols, 0u);
    EXPECT_EQ(st.stored_blocks, 3u);
    EXPECT_EQ(st.last_block_size, 10u);

    const EmdSample* run = find(samples, "stored-run");
    ASSERT_TRUE(run && emd_decode(run->file, &plain, &error, &st));
    // A long stretch of twenty stored blocks is followed by one coded block.
    EXPECT_EQ(st.stored_blocks, 20u);
    EXPECT_EQ(st.coded_blocks, 1u);
}

// The seed steps a linear congruential generator, and the generator's upper 16 bits supply the
// noise, so the same seed always gives the same bytes. Each 62-byte period opens with 20 zeros. In
// the first 1000 bytes of each 3782, the rest are stripes: i = 25 gives 126 - 25 % 9 = 119.
// Elsewhere a byte is zero unless noise % 4 == 0.
std::vector<u8> table_like(size_t size, u32 seed) {
    std::vector<u8> out(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        u32 noise = seed >> 16;
        // Long draws, stripes of one value, and some noise.
        out[i] = static_cast<u8>(i % 62 < 20 ? 0 : i % 3782 < 1000 ? 126 - i % 62 % 9 : noise % 4 ? 0 : noise);
    }
    return out;
}

TEST(EmdCompress, RoundTrips) {
    struct Case {
        const char* what;
        std::vector<u8> data;
        u32 store_every;
    };
    // Three blocks of generator bytes with no structure, also used below to check the stored
    // fallback.
    std::vector<u8> noise(3 * EMD_BLOCK_SIZE);
    u32 seed = 7;
    for (u8& b : noise) seed = seed * 1103515245u + 12345u, b = static_cast<u8>(seed >> 16);
    const Case cases[] = {
        {"one byte", {42}, 0},
        {"one zero block", std::vector<u8>(EMD_BLOCK_SIZE, 0), 0},
        {"one byte past a block", std::vector<u8>(EMD_BLOCK_SIZE + 1, 5), 0},
        {"table-like", table_like(10 * EMD_BLOCK_SIZE + 1234, 1), 0},
        {"table-like, every third stored", table_like(10 * EMD_BLOCK_SIZE + 1234, 2), 3},
        {"noise", noise, 0},
    };
    for (const Case& c : cases) {
        // The options are brace-built from `store_every`, where 0 forces no block to be stored.
        const std::vector<u8> file = emd_compress(c.data.data(), c.data.size(), {c.store_every});
        ASSERT_FALSE(file.empty()) << c.what;
        std::vector<u8> plain;
        std::string error;
        EmdStats st;
        ASSERT_TRUE(emd_decode(file, &plain, &error, &st)) << c.what << ": " << error;
        EXPECT_EQ(plain, c.data) << c.what;
        // This is a ceiling division: 10 * EMD_BLOCK_SIZE + 1234 bytes makes 11 blocks, and with
        // `store_every` 3 the test expects (11 + 2) / 3 = 4 stored blocks.
        const u32 blocks = static_cast<u32>((c.data.size() + EMD_BLOCK_SIZE - 1) / EMD_BLOCK_SIZE);
        if (c.store_every) {
            EXPECT_EQ(st.stored_blocks, (blocks + c.store_every - 1) / c.store_every) << c.what;
        }
    }
    // Data with structure comes out much smaller; noise mostly stored as is
    // (a block's byte counts may still code a few bytes shorter).
    const std::vector<u8> data = table_like(10 * EMD_BLOCK_SIZE, 3);
    // The output must be less than a third of the input size.
    EXPECT_LT(emd_compress(data.data(), data.size()).size() * 3, data.size());
    std::vector<u8> plain;
    std::string error;
    EmdStats st;
    ASSERT_TRUE(emd_decode(emd_compress(noise.data(), noise.size()), &plain, &error, &st));
    // At least two of the three noise blocks must fall back to stored.
    EXPECT_GE(st.stored_blocks, 2u);
}

}  // namespace
