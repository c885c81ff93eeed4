// The engine's reader of compressed tablebase files (tablebase/emd.h) on the
// files of the generator's compressor, written apart from it: every sample,
// which between them use every feature of the format, and whole compressed
// files decode to the bytes they were made from.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "tablebase/emd.h"
#include "tools/tbgen/emd.h"

namespace {

// The file read as registration and the chunk reader read it; false when the
// header is refused or a block fails.
bool engine_decode(const std::vector<u8>& file, std::vector<u8>* plain) {
    std::FILE* f = std::tmpfile();
    std::fwrite(file.data(), 1, file.size(), f);
    std::rewind(f);
    TbDecodeInfo* info = nullptr;
    i32 code = tb_emd_read_header(f, file.size(), &info);
    std::fclose(f);
    if (code != 0) return false;
    static TbDecodeBlock work;
    bool ok = info->block_size == TB_CHUNK_SIZE;
    for (u32 b = 0; ok && b < info->block_count; ++b) {
        u64 start = tb_emd_block_start(info, b);
        u32 size = static_cast<u32>(tb_emd_block_start(info, b + 1) - start);
        std::memcpy(work.input, file.data() + start, size);
        u8 out[TB_CHUNK_SIZE];
        u32 n = tb_emd_plain_size(info, b);
        ok = tb_emd_decode_block(info, &work, size, out, n) != 0;
        plain->insert(plain->end(), out, out + n);
    }
    tb_emd_free(info);
    return ok;
}

TEST(EngineReader, DecodesEverySample) {
    for (const EmdSample& s : emd_samples()) {
        std::vector<u8> plain;
        EXPECT_TRUE(engine_decode(s.file, &plain)) << s.name;
        EXPECT_EQ(plain, s.plain) << s.name;
    }
}

TEST(EngineReader, DecodesCompressedFiles) {
    std::vector<u8> table(7 * EMD_BLOCK_SIZE + 123);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<u8>(i % 97 < 60 ? 0 : (i * 2654435761u >> 13) % 30 + 1);
    for (u32 store_every : {0u, 1u, 3u}) {
        EmdOptions options;
        options.store_every = store_every;
        std::vector<u8> plain;
        EXPECT_TRUE(engine_decode(emd_compress(table.data(), table.size(), options), &plain)) << store_every;
        EXPECT_EQ(plain, table) << store_every;
    }
}

}  // namespace
