// Our compressor's files read by the engine's decoder, which was written
// apart from it: every sample (each feature of the format) and a compressed
// table pass the engine's header checks and decode block by block to the
// bytes they were made from; the decoder's fuzzing seeds are those samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "tablebase/emd.h"
#include "tests/tbgen/temp_folder.h"
#include "tools/tbgen/emd.h"
#include "tools/tbgen/generate.h"

namespace {

// Room behind a block for the decoder's wide copies, as the cache gives it.
constexpr u32 BLOCK_ROOM = 8228;

void expect_engine_reads(const std::string& folder, const std::string& name, const std::vector<u8>& file,
                         const std::vector<u8>& plain) {
    const std::string path = folder + "/" + name;
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
    std::fclose(out);
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    TbDecodeInfo* info = nullptr;
    const i32 code = tb_emd_read_header(f, file.size(), &info);
    ASSERT_EQ(code, 0) << name;
    EXPECT_EQ(info->block_size, 8192u) << name;
    EXPECT_EQ(tb_emd_plain_bytes(info), plain.size()) << name;
    auto work = std::make_unique<TbDecodeBlock>();
    std::vector<u8> block(BLOCK_ROOM);
    for (u32 b = 0; b < info->block_count; ++b) {
        const u64 start = tb_emd_block_start(info, b), end = tb_emd_block_start(info, b + 1);
        ASSERT_LE(end - start, sizeof work->input) << name << " block " << b;
        ASSERT_EQ(std::fseek(f, static_cast<long>(start), SEEK_SET), 0);
        ASSERT_EQ(std::fread(work->input, 1, end - start, f), end - start);
        const u32 size = tb_emd_plain_size(info, b);
        ASSERT_NE(tb_emd_decode_block(info, work.get(), static_cast<u32>(end - start), block.data(), size), 0)
            << name << " block " << b;
        EXPECT_TRUE(std::equal(block.begin(), block.begin() + size, plain.begin() + static_cast<long>(b) * 8192))
            << name << " block " << b;
    }
    tb_emd_free(info);
    std::fclose(f);
}

TEST(EngineDecoder, ReadsEverySample) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    for (const EmdSample& s : emd_samples()) expect_engine_reads(folder.path, s.name + ".emd", s.file, s.plain);
}

TEST(EngineDecoder, ReadsCompressedTables) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    std::string error;
    const GenTable* t = gen_solve("kpk", &error);
    ASSERT_NE(t, nullptr) << error;
    // The solved values in our own layout: bytes shaped like a table's.
    std::vector<u8> plain;
    for (u16 v : t->value) plain.push_back(static_cast<u8>(v == GEN_BROKEN ? 127 : v == GEN_DRAW ? 0 : v));
    for (u32 store_every : {0u, 2u})
        expect_engine_reads(folder.path, "kpk-" + std::to_string(store_every) + ".emd",
                            emd_compress(plain.data(), plain.size(), {store_every}), plain);
}

// The fuzz target checks the round trip on the files our compressor writes
// today; seeds it no longer writes would leave that check nothing to do.
TEST(EngineDecoder, FuzzSeedsAreTheCompressorsFiles) {
    const std::vector<EmdSample> samples = emd_samples();
    int seeds = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TOLVAN_FUZZ_CORPUS "/emd")) {
        std::string name = entry.path().filename().string();
        if (name.rfind("tbgen-", 0) != 0) continue;
        ++seeds;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::vector<u8> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        ASSERT_FALSE(bytes.empty()) << name;
        // The first byte is the target's mode; odd sets the header CRC.
        const std::string crc_fixed = "-crc-fixed";
        const bool odd = name.size() > crc_fixed.size() &&
                         name.compare(name.size() - crc_fixed.size(), crc_fixed.size(), crc_fixed) == 0;
        EXPECT_EQ(bytes[0] & 1, odd ? 1 : 0) << name;
        const std::string sample = name.substr(6, name.size() - 6 - (odd ? crc_fixed.size() : 0));
        auto s = std::find_if(samples.begin(), samples.end(), [&](const EmdSample& e) { return e.name == sample; });
        ASSERT_NE(s, samples.end()) << name << ": no sample " << sample;
        EXPECT_TRUE(std::equal(bytes.begin() + 1, bytes.end(), s->file.begin(), s->file.end())) << name;
    }
    EXPECT_GE(seeds, 6);
}

}  // namespace
